/*
 * Splits a key string at each "+" into keyboard names, kept in order, and at most one mouse
 * button.
 */
#include "voice/key_string.h"

#include "support/text.h"

namespace quorix::voice {

// The match is exact: "MouseLeft" gives nullopt, and parse_key_string then keeps it as a keyboard
// key.
std::optional<MouseButton> mouse_button_from_name(std::string_view name) {
  if (name == "mouseleft") return MouseButton::Left;
  if (name == "mouseright") return MouseButton::Right;
  if (name == "mousemiddle") return MouseButton::Middle;
  return std::nullopt;
}

bool KeyChord::needs_facility() const {
  if (mouse) return true;
  for (const auto& key : keys)
    if (key != ISO102_KEY_NAME) return true;
  return false;
}

KeyChord parse_key_string(std::string_view keys) {
  KeyChord chord;
  std::size_t start = 0;
  while (start <= keys.size()) {
    std::size_t plus = keys.find('+', start);
    std::size_t end = plus == std::string_view::npos ? keys.size() : plus;
    std::string name = trim(keys.substr(start, end - start));
    if (!name.empty()) {
      if (auto button = mouse_button_from_name(name))
        chord.mouse = button;
      else
        chord.keys.push_back(std::move(name));
    }
    if (plus == std::string_view::npos) break;
    // For "a+" start becomes 2, the text's size: substr accepts it and gives an empty name, which
    // is dropped.
    start = plus + 1;
  }
  return chord;
}

}  // namespace quorix::voice
