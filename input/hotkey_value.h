#pragma once
// The text forms of hotkey values and what the listen hotkey needs of the input facilities.
//
// A listen hotkey is a keyboard combination ("ctrl+f9": key names by their position on a US
// QWERTY keyboard, joined by "+"), a mouse button ("mouse4", the side button many players hold
// to talk) alone or in a combination, or a joystick value ("joy:" followed by a JSON object with
// `name`, `guid` and `button`). With an AZERTY layout setting, the names of a combination are
// translated before they reach the keyboard-hook facility, which names keys by the characters
// of the active layout.
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard_hook.h"
#include "platform/mouse_hook.h"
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

// The mouse buttons a listen hotkey may name: the three of command keys and the two side
// buttons, with their labels.
struct MouseHotkeyButton {
  std::string_view name;
  MouseHookButton button;
  std::string_view label;
};
inline constexpr std::array<MouseHotkeyButton, 5> MOUSE_HOTKEY_BUTTONS = {{
    {"mouseleft", MouseHookButton::Left, "Clic gauche"},
    {"mouseright", MouseHookButton::Right, "Clic droit"},
    {"mousemiddle", MouseHookButton::Middle, "Clic milieu"},
    {"mouse4", MouseHookButton::Back, "Bouton souris 4 (arrière)"},
    {"mouse5", MouseHookButton::Forward, "Bouton souris 5 (avant)"},
}};
// The entry of a name, or null.
const MouseHotkeyButton* mouse_hotkey_button(std::string_view name);
// The entry of a button, or null (wheel, other buttons).
const MouseHotkeyButton* mouse_hotkey_button(MouseHookButton button);

// One part of a hotkey: a name for the keyboard facility, the scan code of "iso102", or a mouse
// button.
struct HotkeyPart {
  std::string name;              // empty for a scan code or a mouse button
  std::optional<int> scan_code;  // 86 for "iso102"
  std::optional<MouseHookButton> mouse;

  bool operator==(const HotkeyPart&) const = default;
};

// Which buttons of the mouse are down, as the mouse hook's events tell; read from the hotkey
// poll, written from the hook's thread.
class MouseButtonsHeld {
 public:
  void on_event(const MouseHookEvent& event);
  bool is_down(MouseHookButton button) const;
  void clear();

 private:
  std::array<std::atomic<bool>, 5> down_{};
};

// The object of a joystick value; nothing for any other text (a "joy:" whose rest is not a JSON
// object included) and for no value.
std::optional<Json> joystick_hotkey_decode(const std::optional<std::string>& value);

// The parts of a keyboard combination, split on "+" and used as they stand (an empty value
// gives no parts; "a++b" gives an empty name between, which the facility refuses).
std::vector<HotkeyPart> hotkey_check_parts(std::string_view value, std::string_view kb_layout);

// The listen hotkey as shown in log lines: "" without one, "🕹 Bouton 4" for a joystick value
// with the button index 3 (buttons counted from 1, as the panel and the game show them),
// "ctrl + a" (translated under AZERTY), "ctrl + < > \" or "Bouton souris 4 (arrière)" for a
// combination.
std::string hotkey_display_label(const std::optional<std::string>& value,
                                 std::string_view kb_layout);

// Whether the facilities that the listen hotkey needs are there: the joystick layer for a
// joystick value; the mouse hook for a mouse button, the keyboard hook for a key (also when no
// hotkey is set).
bool hotkey_module_available(const std::optional<std::string>& value, bool keyboard_hook_present,
                             bool joystick_layer_present, bool mouse_hook_present = false);
// Whether a combination names a mouse button, and whether it names a key.
bool hotkey_has_mouse_part(const std::vector<HotkeyPart>& parts);
bool hotkey_has_key_part(const std::vector<HotkeyPart>& parts);

// The held test of a keyboard combination: true when every part is down, asking part after part
// and stopping at the first that is not; nothing (undeterminable) without a facility, without
// parts, or when the facility fails (a name it does not know).
std::optional<bool> keyboard_combination_is_held(KeyboardHook* hook, std::string_view value,
                                                 std::string_view kb_layout);
// The same on parts split already (hotkey_check_parts); mouse parts are read from `mouse`
// (null: undeterminable).
std::optional<bool> keyboard_combination_is_held(KeyboardHook* hook,
                                                 const std::vector<HotkeyPart>& parts,
                                                 const MouseButtonsHeld* mouse = nullptr);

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
