#pragma once
// Key names by physical position, as labelled on a US QWERTY keyboard, and the PC set-1 scan
// code of each position with its extended flag (the E0 prefix). Every backend maps these
// positions to its system's own key codes, so the names and their aliases are written once.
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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

struct KeyPosition {
  std::uint8_t scan_code = 0;  // set-1 make code, without its prefix
  bool extended = false;       // sent after E0
  friend bool operator==(const KeyPosition&, const KeyPosition&) = default;
  friend auto operator<=>(const KeyPosition&, const KeyPosition&) = default;
};

// The position of a name (ASCII letter case ignored), or nothing for a name not in the table.
std::optional<KeyPosition> key_position_for_name(std::string_view name);
// Every name in the table, aliases included, in the table's order.
std::vector<std::string> all_key_names();
// Every position in the table, each once, in ascending order.
std::vector<KeyPosition> all_key_positions();

}  // namespace quorix
