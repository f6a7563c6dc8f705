#pragma once
// The text forms of hotkey values and what the listen hotkey needs of the input facilities.
//
// A listen hotkey is a keyboard combination ("ctrl+f9": key names by their position on a US
// QWERTY keyboard, joined by "+") or a joystick value ("joy:" followed by a JSON object with
// `name`, `guid` and `button`). With an AZERTY layout setting, the names of a combination are
// translated before they reach the keyboard-hook facility, which names keys by the characters
// of the active layout.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard_hook.h"
#include "support/json.h"

namespace quorix {

struct AzertyTranslation {
  std::string_view stored;    // the QWERTY position's name, as stored
  std::string_view facility;  // the character that an AZERTY keyboard prints on that key
};

// The same for both AZERTY layouts; names not in it pass unchanged.
inline constexpr std::array<AzertyTranslation, 9> AZERTY_TO_KEYBOARD_LIB = {{
    {"q", "a"},
    {"w", "z"},
    {"a", "q"},
    {"z", "w"},
    {";", "m"},
    {"m", ","},
    {",", ";"},
    {".", ":"},
    {"/", "!"},
}};

// "azerty_fr" and "azerty_be".
bool is_azerty_layout(std::string_view kb_layout);
// The name given to the keyboard-hook facility for a stored name under that layout setting.
std::string translate_key_name(std::string_view name, std::string_view kb_layout);

// One part of a keyboard combination: a name for the facility, or the scan code of "iso102".
struct HotkeyPart {
  std::string name;              // empty for a scan code
  std::optional<int> scan_code;  // 86 for "iso102"

  bool operator==(const HotkeyPart&) const = default;
};

// The object of a joystick value; nothing for any other text (a "joy:" whose rest is not a JSON
// object included) and for no value.
std::optional<Json> joystick_hotkey_decode(const std::optional<std::string>& value);

// The parts of a keyboard combination, split on "+" and used as they stand (an empty value
// gives no parts; "a++b" gives an empty name between, which the facility refuses).
std::vector<HotkeyPart> hotkey_check_parts(std::string_view value, std::string_view kb_layout);

// The listen hotkey as shown in log lines: "" without one, "🕹 Bouton 3" for a joystick value,
// "ctrl + a" (translated under AZERTY) or "ctrl + < > \" for a keyboard combination.
std::string hotkey_display_label(const std::optional<std::string>& value,
                                 std::string_view kb_layout);

// Whether the facility that the listen hotkey needs is there: the joystick layer for a joystick
// value, the keyboard hook otherwise (also when no hotkey is set).
bool hotkey_module_available(const std::optional<std::string>& value, bool keyboard_hook_present,
                             bool joystick_layer_present);

// The held test of a keyboard combination: true when every part is down, asking part after part
// and stopping at the first that is not; nothing (undeterminable) without a facility, without
// parts, or when the facility fails (a name it does not know).
std::optional<bool> keyboard_combination_is_held(KeyboardHook* hook, std::string_view value,
                                                 std::string_view kb_layout);
// The same on parts split already (hotkey_check_parts).
std::optional<bool> keyboard_combination_is_held(KeyboardHook* hook,
                                                 const std::vector<HotkeyPart>& parts);

// A listen hotkey as the held test uses it: a joystick value's object, or a combination's parts.
struct ParsedListenHotkey {
  std::optional<Json> joystick;   // set for a joystick value
  std::vector<HotkeyPart> parts;  // a keyboard combination's parts (none for a joystick value)
};

// Keeps the parsed form of the last listen hotkey asked for, so that a loop that tests the same
// hotkey many times a second parses it once per change of the value or of the layout setting.
// Not shared between threads.
class ListenHotkeyCache {
 public:
  const ParsedListenHotkey& parse(std::string_view value, std::string_view kb_layout);

 private:
  bool filled_ = false;
  std::string value_;
  std::string kb_layout_;
  ParsedListenHotkey parsed_;
};

}  // namespace quorix
