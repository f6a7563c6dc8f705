#pragma once
// The keyboard-hook facility on an X server.
//
// - is_pressed(name): the name is a character or key of the active layout (its keysym, in the
//   layout group in force); every key that produces it at its lowest shift level is asked
//   through XQueryKeymap. A layout or group change is taken in at the next call.
// - is_scan_code_pressed: the key at that position (X keycode = scan code + 8), whatever the
//   layout.
// - Hotkeys: XGrabKey on the root window, once per key that produces the hotkey's key and per
//   NumLock/CapsLock state, so the hotkey works with either lock on. The grabbed combination is
//   then delivered to this facility only, not to the focused window. A grab that the server
//   refuses (another client holds the combination) fails add_hotkey with an InputError and
//   leaves nothing grabbed. Grabs follow the layout in force when the hotkey was added.
//
// The facility keeps one connection and one thread of its own, which reads the server's events
// and runs the hotkey callbacks; it ends in the destructor.
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/keyboard_hook.h"
#include "platform/linux/input/x11_display.h"

union _XEvent;  // Xlib's XEvent

namespace quorix {

class X11KeyboardHook final : public KeyboardHook {
  using Keycode = unsigned char;  // Xlib's KeyCode
  using Keysym = unsigned long;   // Xlib's KeySym

 public:
  // Opens `display_name` (empty: $DISPLAY). Throws InputError when the display cannot be opened
  // or lacks the keyboard extension.
  explicit X11KeyboardHook(const std::string& display_name = "");
  ~X11KeyboardHook() override;
  X11KeyboardHook(const X11KeyboardHook&) = delete;
  X11KeyboardHook& operator=(const X11KeyboardHook&) = delete;

 protected:
  bool is_pressed_impl(std::string_view name) override;
  bool is_scan_code_pressed_impl(int scan_code) override;
  void add_hotkey_impl(HotkeyId id, const HotkeySpec& combo, Callback callback) override;
  bool remove_hotkey_impl(HotkeyId id) override;

 private:
  struct Registration {
    unsigned modifiers = 0;
    std::vector<Keycode> keycodes;
    std::shared_ptr<Callback> callback;
  };
  struct KeyAtLevel {
    Keycode keycode = 0;
    int level = 0;
  };
  class Session;  // the connection's mutex, held, and the event thread woken on release

  std::vector<Keycode> keycodes_for_name_locked(std::string_view name);
  void take_layout_events_locked();
  void rebuild_layout_locked();
  void read_modifier_masks_locked();
  unsigned hotkey_mask(const HotkeySpec& combo) const;
  std::vector<unsigned> lock_variants() const;
  void ungrab_locked(Keycode keycode, unsigned modifiers);
  void event_loop();
  void handle_event_locked(::_XEvent& event, std::vector<std::shared_ptr<Callback>>& to_run);
  void wake();

  X11Display display_;
  int xkb_event_base_ = 0;
  unsigned long root_ = 0;  // the root window
  // Guarded by display_.mutex().
  bool layout_stale_ = true;
  std::unordered_map<Keysym, std::vector<KeyAtLevel>> keys_by_keysym_;
  unsigned num_lock_mask_ = 1u << 4;  // Mod2 on most servers; read from the server
  unsigned alt_mask_ = 1u << 3;       // Mod1
  unsigned super_mask_ = 1u << 6;     // Mod4
  std::map<HotkeyId, Registration> hotkeys_;
  std::map<std::pair<Keycode, unsigned>, int> grab_counts_;
  std::set<Keycode> held_hotkey_keys_;

  int wake_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorix
