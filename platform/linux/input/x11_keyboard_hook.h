#pragma once
// The keyboard-hook facility on an X server.
//
// - is_pressed(name): the name is a character or key of the active layout (its keysym, in the
//   layout group in force); every key that produces it at its lowest shift level is tested.
//   The keys that a name means are kept per name until the layout or group changes.
// - is_scan_code_pressed: the key at that position (X keycode = scan code + 8), whatever the
//   layout.
// - Which keys are down: the facility follows the core keyboard's raw key events (XInput 2.1 or
//   later), seeded once by XQueryKeymap, so that a held test costs no round trip to the server;
//   a press, a release or a layout change is seen once its event has arrived, a fraction of a
//   millisecond after it happened. Without XInput 2.1 (or with HeldKeys::ask_server) every
//   test asks the server (XQueryKeymap) and a layout change is taken in at the next call.
// - Hotkeys: observed, not taken. With XInput 2.1 the facility watches the raw key events: a
//   press of a key that produces the hotkey's key, with exactly the hotkey's modifiers held
//   (either side; CapsLock and NumLock do not count), runs the callback, and the focused window
//   (the game) still gets the key. A combination that another program grabs still works, since
//   raw events are delivered whatever the grabs. Without XInput 2.1: XGrabKey on the root
//   window, once per key and per NumLock/CapsLock state; the combination then goes to this
//   facility only, and a grab that the server refuses (another client holds it) fails
//   add_hotkey with an InputError and leaves nothing grabbed. Either way the keys are those of
//   the layout in force when the hotkey was added.
//
// The facility keeps one connection and one thread of its own, which reads the server's events
// and runs the hotkey callbacks; it ends in the destructor.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/keyboard_hook.h"
#include "platform/linux/input/x11_display.h"
#include "platform/unique_fd.h"

union _XEvent;  // Xlib's XEvent

namespace quorix {

class X11KeyboardHook final : public KeyboardHook {
  using Keycode = unsigned char;  // Xlib's KeyCode
  using Keysym = unsigned long;   // Xlib's KeySym

 public:
  // How the held tests learn which keys are down.
  enum class HeldKeys {
    follow_events,  // from raw key events when the server has XInput 2.1, else as ask_server
    ask_server,     // one XQueryKeymap round trip per test
  };

  // Opens `display_name` (empty: $DISPLAY). Throws InputError when the display cannot be opened
  // or lacks the keyboard extension.
  explicit X11KeyboardHook(const std::string& display_name = "",
                           HeldKeys held_keys = HeldKeys::follow_events);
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
    unsigned modifiers = 0;  // the X modifier mask (grabs)
    HotkeySpec combo;        // the modifiers by name (raw events)
    std::vector<Keycode> keycodes;
    std::shared_ptr<Callback> callback;
    bool grabbed = false;
  };
  struct KeyAtLevel {
    Keycode keycode = 0;
    int level = 0;
  };
  // What a name means on the layout in force: whether it is a key name at all, and its keys
  // (none: no key of this layout produces it).
  struct NameKeys {
    bool known = false;
    std::vector<Keycode> keycodes;
  };
  class Session;  // the connection's mutex, held, and the event thread woken on release

  const std::vector<Keycode>& keycodes_for_name_locked(std::string_view name);
  NameKeys look_up_name_locked(std::string_view name) const;
  bool follow_raw_keys();
  // The keys down now as XQueryKeymap's bitmap: the followed state, or the server's answer.
  const std::array<std::uint8_t, 32>& keys_down_locked();
  void take_layout_events_locked();
  void rebuild_layout_locked();
  void read_modifier_masks_locked();
  // Whether a key of the modifier map's row `index` is down in the raw state.
  bool modifier_row_down_locked(int index) const;
  void on_raw_key_locked(Keycode keycode, bool press, bool repeat,
                         std::vector<std::shared_ptr<Callback>>& to_run);
  unsigned hotkey_mask(const HotkeySpec& combo) const;
  std::vector<unsigned> lock_variants() const;
  void ungrab_locked(Keycode keycode, unsigned modifiers);
  void event_loop();
  void handle_event_locked(::_XEvent& event, std::vector<std::shared_ptr<Callback>>& to_run);
  void wake();

  X11Display display_;
  int xkb_event_base_ = 0;
  int xi_opcode_ = -1;        // XInput's major opcode; -1: raw key events are not followed
  int xi_keyboard_ = 0;       // the master keyboard whose raw events are followed
  bool follow_held_ = false;  // held tests read the raw state (else XQueryKeymap)
  unsigned long root_ = 0;    // the root window
  // Guarded by display_.mutex().
  bool layout_stale_ = true;
  std::unordered_map<Keysym, std::vector<KeyAtLevel>> keys_by_keysym_;
  std::map<std::string, NameKeys, std::less<>> keys_by_name_;  // emptied by a layout change
  std::array<std::uint8_t, 32> keys_down_{};  // one bit per keycode, as XQueryKeymap gives
  std::array<std::uint8_t, 32> raw_down_{};   // the same, from raw events only
  std::array<std::vector<Keycode>, 8> modifier_keycodes_;  // the modifier map, by row
  unsigned num_lock_mask_ = 1u << 4;  // Mod2 on most servers; read from the server
  unsigned alt_mask_ = 1u << 3;       // Mod1
  unsigned super_mask_ = 1u << 6;     // Mod4
  std::map<HotkeyId, Registration> hotkeys_;
  std::map<std::pair<Keycode, unsigned>, int> grab_counts_;
  std::set<Keycode> held_hotkey_keys_;

  UniqueFd wake_fd_;  // wakes the event loop
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorix
