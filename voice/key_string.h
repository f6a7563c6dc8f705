#pragma once
// Key strings: key and mouse-button names joined by "+", e.g. "ctrl+shift+a" or "shift+mouseleft".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/synthetic_input.h"

namespace quorix::voice {

inline constexpr const char* ISO102_KEY_NAME = "iso102";
inline constexpr int ISO102_SCAN_CODE = 86;

struct KeyChord {
  std::vector<std::string> keys;     // keyboard keys, in order ("iso102" included)
  std::optional<MouseButton> mouse;  // the last mouse name of the string
  bool empty() const { return keys.empty() && !mouse; }
  // True when a key or button goes through the synthetic-input facility (all but "iso102").
  bool needs_facility() const;
};

// The names of a key string, each trimmed; empty names ignored.
KeyChord parse_key_string(std::string_view keys);

// "mouseleft", "mouseright", "mousemiddle".
std::optional<MouseButton> mouse_button_from_name(std::string_view name);

}  // namespace quorix::voice
