#pragma once
// Key names by physical position, as labelled on a US QWERTY keyboard, and the Linux input
// codes (evdev) of those positions. The X server's keycode of a position is its evdev code + 8.
//
// The names (ASCII letter case ignored; several names for one key are aliases):
// - letters a..z, digits 0..9 (the top row), f1..f24;
// - modifiers: shift / lshift / left shift, rshift / right shift, ctrl / control / lctrl /
//   left ctrl, rctrl / right ctrl, alt / lalt / left alt, ralt / right alt / altgr / alt gr,
//   win / windows / super / lwin / left windows, rwin / right windows, menu / apps;
// - editing and navigation: space, enter / return, tab, backspace, esc / escape, capslock /
//   caps lock, numlock / num lock, scrolllock / scroll lock, printscreen / print screen / prtsc
//   / sysrq, pause / break, insert / ins, delete / del, home, end, pageup / page up / pgup,
//   pagedown / page down / pgdn, up, down, left, right;
// - keypad: num0..num9 (also "num 0", kp0, numpad0), numplus / kpplus, numminus / kpminus,
//   nummultiply / kpmultiply, numdivide / kpdivide, numdecimal / numdel / kpdecimal,
//   numenter / kpenter;
// - punctuation by US label or word: ` grave, - minus, = equal, [ leftbracket, ] rightbracket,
//   \ backslash, ; semicolon, ' apostrophe quote, , comma, . period dot, / slash;
// - iso102 (the key between the left Shift and the first letter on ISO keyboards);
// - media and extended keys: volumeup, volumedown, mute / volumemute, playpause, stop /
//   mediastop, nexttrack, prevtrack, browserback, browserforward, browserrefresh,
//   browserhome, calculator, mail.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

// The evdev code of a position name, or nothing for a name that is not in the table.
std::optional<int> evdev_code_for_key_name(std::string_view name);
// Same, throwing InputError with a French text that quotes the name.
int evdev_code_or_throw(std::string_view name);
// Every evdev code in the table, each once (for devices that declare their keys).
std::vector<int> all_key_evdev_codes();
// Every name in the table (tests, diagnostics).
std::vector<std::string> all_key_names();

inline constexpr int X_KEYCODE_OFFSET = 8;

}  // namespace quorix
