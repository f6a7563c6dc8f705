#pragma once
// The global keyboard: whether a key is down right now, and hotkeys that call back when their
// combination is pressed, whichever window has the focus.
//
// Key names here are the characters of the active keyboard layout ("a" is the key that
// produces a, wherever it sits) plus the names of the keys that produce no character:
// ctrl, shift, alt, win (either side), lctrl, rctrl, lshift, rshift, lalt, ralt (altgr), lwin,
// rwin, menu, space, enter, tab, backspace, esc, capslock, numlock, scrolllock, printscreen,
// pause, insert, delete, home, end, pageup, pagedown, up, down, left, right, f1 to f24,
// num0 to num9, numplus, numminus, nummultiply, numdivide, numdecimal, numenter, the media keys
// (volumeup, volumedown, mute, playpause, stop, nexttrack, prevtrack) and iso102 (the key beside
// the left Shift of ISO keyboards, by position). Names are ASCII-case-insensitive.
//
// Hotkey syntax: parts joined by "+", blanks around a part ignored, letter case ignored. The last
// part is the key (any name above); the parts before it are modifiers: ctrl (control), shift,
// alt, win (super, windows). "ctrl+shift+f1", "alt+n", "f9".
//
// Threads: every method may be called from any thread. Hotkey callbacks run on the facility's
// own thread, one at a time; a callback may call the facility (is_pressed, add_hotkey,
// remove_hotkey). An exception escaping a callback is dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/synthetic_input.h"  // InputError

namespace quorix {

// A hotkey text split into its modifiers and its key.
struct HotkeySpec {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool win = false;
  std::string key;  // lower case, never empty

  bool operator==(const HotkeySpec&) const = default;
};

// Parses the hotkey syntax above. Throws InputError with a French text on an empty text, an
// empty part or a part before the key that is not a modifier. The key name itself is checked
// by the facility, which knows its names.
HotkeySpec parse_hotkey(std::string_view text);
// The hotkey's text in its usual form, modifiers first: "ctrl+shift+f1".
std::string hotkey_text(const HotkeySpec& combo);

class KeyboardHook {
 public:
  using HotkeyId = std::uint64_t;
  using Callback = std::function<void()>;

  virtual ~KeyboardHook() = default;

  // Whether the key that `name` denotes on the active layout is down now. Throws InputError for
  // an empty or unknown name, or a character that no key of the active layout produces.
  bool is_pressed(std::string_view name);
  // Whether the key with this hardware scan code (PC set 1, as 86 for the 102nd key) is down.
  // Throws InputError outside 1..255.
  bool is_scan_code_pressed(int scan_code);

  // Registers a global hotkey; `callback` runs on the facility's thread at each press of the
  // combination (not again while it is held). Throws InputError for a text that does not parse,
  // an unknown key, a null callback, or a combination that the system refuses (another
  // program holds it).
  HotkeyId add_hotkey(std::string_view hotkey, Callback callback);
  // Removes a hotkey; an id that is not registered (or was removed already) throws InputError.
  void remove_hotkey(HotkeyId id);

 protected:
  virtual bool is_pressed_impl(std::string_view name) = 0;
  virtual bool is_scan_code_pressed_impl(int scan_code) = 0;
  // `id` is fresh for every call; the backend keeps it with the registration.
  virtual void add_hotkey_impl(HotkeyId id, const HotkeySpec& combo, Callback callback) = 0;
  // Gives false when `id` is not registered.
  virtual bool remove_hotkey_impl(HotkeyId id) = 0;

 private:
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace quorix
