#pragma once
// The Linux input codes (evdev) of the key positions of platform/key_positions.h. The X
// server's keycode of a position is its evdev code + 8.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_positions.h"

namespace quorix {

// The evdev code of a position, or nothing for one that no key of the table has.
std::optional<int> evdev_code_for_position(KeyPosition position);
// The evdev code of a position name, or nothing for a name that is not in the table.
std::optional<int> evdev_code_for_key_name(std::string_view name);
// Same, throwing InputError with a French text that quotes the name.
int evdev_code_or_throw(std::string_view name);
// Every evdev code in the table, each once (for devices that declare their keys).
std::vector<int> all_key_evdev_codes();

inline constexpr int X_KEYCODE_OFFSET = 8;

}  // namespace quorix
