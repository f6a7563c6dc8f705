#pragma once
// The keyboard-hook facility on Windows: a low-level keyboard hook (WH_KEYBOARD_LL), which sees
// every key of the desktop, typed or injected, before any window does.
//
// - Which keys are down: followed from the hook's events by scan code and extended flag, so a
//   held test costs no call to the system. A key released while the hook could not see it (a
//   secure desktop such as the lock screen) stays down for us until its next press and release.
//   Keys already down when the hook starts are read from the system once (GetAsyncKeyState),
//   but for the few that share a virtual key with another position.
// - is_pressed(name): a one-character name is the character of the active layout (the layout of
//   the window in the foreground): the key that the layout gives it, looked up at each call. The
//   other names are the keys that produce no character, by position; ctrl, shift, alt and win
//   mean either side.
// - is_scan_code_pressed: the key sent as that scan code without the E0 prefix (1..255).
// - Hotkeys: observed, never taken: the hook always hands the key on (CallNextHookEx), so the
//   game still gets it. A press of the hotkey's key with exactly its modifiers held (either
//   side) runs the callback once; the key's repeats while it is held do not. The key is the one
//   of the layout in force when the hotkey was added. No other program can refuse a hotkey.
//
// The facility keeps two threads of its own: the hook thread installs the hook and runs its
// message loop (the system calls the hook on it), and the callback thread runs the hotkey
// callbacks, one at a time in the order of the presses. A callback that takes its time thus
// never keeps the hook waiting: the system silently drops a low-level hook that answers too
// slowly, and every hotkey and held key would go with it. Both threads end in the destructor;
// presses whose callbacks have not started by then are dropped.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard_hook.h"

namespace quorix::windows {
class LowLevelHookThread;
}

namespace quorix {

class LowLevelKeyboardHook final : public KeyboardHook {
 public:
  // Throws InputError with the system's reason when the hook cannot be installed.
  LowLevelKeyboardHook();
  ~LowLevelKeyboardHook() override;
  LowLevelKeyboardHook(const LowLevelKeyboardHook&) = delete;
  LowLevelKeyboardHook& operator=(const LowLevelKeyboardHook&) = delete;

  // What the hook thread's procedure does with one event; public for that procedure only.
  // `key` is the scan code with 0x100 for the extended flag.
  void on_key(unsigned key, bool down);

 protected:
  bool is_pressed_impl(std::string_view name) override;
  bool is_scan_code_pressed_impl(int scan_code) override;
  void add_hotkey_impl(HotkeyId id, const HotkeySpec& combo, Callback callback) override;
  bool remove_hotkey_impl(HotkeyId id) override;

 private:
  static constexpr unsigned KEY_COUNT = 0x200;  // scan codes, then the extended ones

  struct Registration {
    HotkeySpec combo;
    std::vector<unsigned> keys;
    std::shared_ptr<Callback> callback;
  };

  void seed_held_keys();
  void callback_loop();
  // Ends the callback thread (after the hook's, so that no press is queued behind it).
  void stop_callbacks();
  bool held(unsigned key) const noexcept { return held_[key].load(std::memory_order_relaxed); }
  bool modifier_held(std::string_view modifier) const noexcept;
  std::vector<unsigned> keys_for_name(std::string_view name) const;
  void run_hotkey(HotkeyId id);

  std::array<std::atomic<bool>, KEY_COUNT> held_{};
  std::mutex mutex_;  // guards hotkeys_
  std::map<HotkeyId, Registration> hotkeys_;
  std::mutex queue_mutex_;  // guards pressed_ and stopping_
  std::condition_variable queue_changed_;
  std::deque<HotkeyId> pressed_;  // hotkeys whose callbacks are due
  bool stopping_ = false;
  std::thread callback_thread_;
  // Last: its procedure uses everything above.
  std::unique_ptr<windows::LowLevelHookThread> hook_thread_;
};

// The factory that the program's start-up calls: null when the system refuses the hook, with
// its reason in `why` when given.
std::unique_ptr<KeyboardHook> make_windows_keyboard_hook(std::string* why = nullptr);

}  // namespace quorix
