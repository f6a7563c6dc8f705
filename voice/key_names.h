#pragma once
// The key names a player may write, and the check of a typed key string against them.
//
// Command keys and the listen hotkey name physical key positions by their labels on a US
// QWERTY keyboard ("q" is the key that an AZERTY keyboard labels A): the names of the portable
// table of positions (platform/key_positions.h), which every synthetic-input backend presses. The
// profile-cycle hotkey is handed to the keyboard-hook facility as it stands: modifiers, then
// one key named by the character the active layout prints or by a name of that facility.
//
// The check reads a text as the panel stores it: parts trimmed and lower-cased, "+" as a key of
// its own where the text ends in "++" or holds "+++" (the plus of the keypad, "numplus"), and
// gives the names it does not know with the known names closest to each.
#include <string>
#include <string_view>
#include <vector>

namespace quorix::voice {

enum class KeyUse {
  Command,        // a command's keys: position names (spaced aliases too) and mouse buttons
  ListenHotkey,   // the listen hotkey: position names without spaces and mouse buttons
  ProfileHotkey,  // the profile-cycle hotkey: modifiers, then the layout's character or a name
};

// The name the panel stores for the plus key.
inline constexpr std::string_view PLUS_KEY_NAME = "numplus";

struct UnknownKeyName {
  std::string name;
  std::vector<std::string> nearest;  // at most three known names, the closest first
  bool operator==(const UnknownKeyName&) const = default;
};

struct KeyStringCheck {
  std::string keys;                     // the text to store
  std::vector<UnknownKeyName> unknown;  // in the order of the text, each name once
  std::vector<std::string> notes;       // French lines on how the text was read
  std::string error;                    // a refusal that is not about one name ("" when none)
  bool ok() const { return error.empty() && unknown.empty(); }
};

KeyStringCheck check_key_string(std::string_view text, KeyUse use);

// The French message for a check that is not ok ("" when it is): the unknown names with the
// closest known ones, or the refusal.
std::string key_check_message(const KeyStringCheck& check);

// Whether one name (trimmed, lower case) is known for that use. For the profile-cycle hotkey a
// single character counts as known: only the active layout can tell.
bool is_known_key_name(std::string_view name, KeyUse use);

// Every known name for a use (mouse buttons included), for a page that marks unknown ones.
std::vector<std::string> known_key_names(KeyUse use);

// The position names of the synthetic-input facility, aliases included, in the table's order.
const std::vector<std::string_view>& position_key_names();

}  // namespace quorix::voice
