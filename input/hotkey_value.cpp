/*
 * Reads a stored hotkey text to tell what it needs, how it is shown and whether it is held down.
 * Text is tried as a joystick value first; failing that, it is split on "+" and each name becomes
 * a key name, a scan code or a mouse button. The held test asks the keyboard hook or the mouse
 * flags part by part. Hook events write those flags, and the cache lets a polling loop reuse the
 * parsed form.
 */
#include "input/hotkey_value.h"

#include "support/json_file.h"

namespace quorix {
namespace {

constexpr std::string_view JOY_PREFIX = "joy:";
constexpr std::string_view ISO102_NAME = "iso102";
constexpr int ISO102_SCAN = 86;
constexpr std::string_view ISO102_LABEL = "< > \\";

std::vector<std::string> split_plus(std::string_view value) {
  std::vector<std::string> parts;
  if (value.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = value.find('+', start);
    // Without a further "+", substr cuts the huge count to the end of the text. A trailing "+"
    // leaves start at the text's size, so "ctrl+" yields "ctrl" and an empty name.
    parts.emplace_back(value.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

}  // namespace

const MouseHotkeyButton* mouse_hotkey_button(std::string_view name) {
  for (const MouseHotkeyButton& entry : MOUSE_HOTKEY_BUTTONS)
    if (entry.name == name) return &entry;
  return nullptr;
}

const MouseHotkeyButton* mouse_hotkey_button(MouseHookButton button) {
  for (const MouseHotkeyButton& entry : MOUSE_HOTKEY_BUTTONS)
    if (entry.button == button) return &entry;
  return nullptr;
}

namespace {

// The index in the button table doubles as the index in down_, so a button added to the table
// needs room there as well; the table's size means that the button has no slot.
std::size_t mouse_slot(MouseHookButton button) {
  for (std::size_t i = 0; i < MOUSE_HOTKEY_BUTTONS.size(); ++i)
    if (MOUSE_HOTKEY_BUTTONS[i].button == button) return i;
  return MOUSE_HOTKEY_BUTTONS.size();
}

}  // namespace

void MouseButtonsHeld::on_event(const MouseHookEvent& event) {
  if (event.action == MouseHookAction::Wheel) return;
  const std::size_t slot = mouse_slot(event.button);
  if (slot < down_.size()) down_[slot] = event.action == MouseHookAction::Down;
}

bool MouseButtonsHeld::is_down(MouseHookButton button) const {
  const std::size_t slot = mouse_slot(button);
  return slot < down_.size() && down_[slot].load();
}

void MouseButtonsHeld::clear() {
  for (auto& flag : down_) flag = false;
}

bool is_azerty_layout(std::string_view kb_layout) {
  return kb_layout == "azerty_fr" || kb_layout == "azerty_be";
}

std::string translate_key_name(std::string_view name, std::string_view kb_layout) {
  if (is_azerty_layout(kb_layout)) {
    // One lookup, not chained: under AZERTY "a" gives "q" and stops there, where a second pass
    // would turn it back into "a".
    for (const AzertyTranslation& entry : AZERTY_TO_KEYBOARD_LIB) {
      if (entry.stored == name) return std::string(entry.facility);
    }
  }
  return std::string(name);
}

std::optional<Json> joystick_hotkey_decode(const std::optional<std::string>& value) {
  if (!value || !value->starts_with(JOY_PREFIX)) return std::nullopt;
  try {
    Json object = parse_json_text(std::string_view(*value).substr(JOY_PREFIX.size()));
    if (object.is_object()) return object;
  } catch (const std::exception&) {
    // Not a joystick value: the caller treats the text as a keyboard combination.
  }
  return std::nullopt;
}

std::vector<HotkeyPart> hotkey_check_parts(std::string_view value, std::string_view kb_layout) {
  std::vector<HotkeyPart> parts;
  for (const std::string& name : split_plus(value)) {
    // Tested before translation: this key is asked for by scan code, so the layout setting has no
    // effect on it.
    if (name == ISO102_NAME) {
      parts.push_back({"", ISO102_SCAN, std::nullopt});
    } else if (const MouseHotkeyButton* mouse = mouse_hotkey_button(name)) {
      parts.push_back({"", std::nullopt, mouse->button});
    } else {
      parts.push_back({translate_key_name(name, kb_layout), std::nullopt, std::nullopt});
    }
  }
  return parts;
}

std::string hotkey_display_label(const std::optional<std::string>& value,
                                 std::string_view kb_layout) {
  if (!value || value->empty()) return "";
  if (std::optional<Json> joy = joystick_hotkey_decode(value)) {
    const Json button = joy->contains("button") ? (*joy)["button"] : Json();
    // Counted from 1, as the panel and the game show joystick buttons; the value keeps its index.
    if (button.is_number_integer() && button.get<long long>() >= 0)
      return "🕹 Bouton " + std::to_string(button.get<long long>() + 1);
    // Reached for a missing, negative or non-integer button: a string is shown as it stands,
    // anything else as its JSON text.
    return "🕹 Bouton " + (button.is_string() ? button.get<std::string>() : button.dump());
  }
  std::string label;
  for (const std::string& name : split_plus(*value)) {
    if (!label.empty()) label += " + ";
    if (const MouseHotkeyButton* mouse = mouse_hotkey_button(name))
      label += mouse->label;
    else
      label +=
          name == ISO102_NAME ? std::string(ISO102_LABEL) : translate_key_name(name, kb_layout);
  }
  return label;
}

bool hotkey_has_mouse_part(const std::vector<HotkeyPart>& parts) {
  for (const HotkeyPart& part : parts)
    if (part.mouse) return true;
  return false;
}

bool hotkey_has_key_part(const std::vector<HotkeyPart>& parts) {
  for (const HotkeyPart& part : parts)
    if (!part.mouse) return true;
  return false;
}

bool hotkey_module_available(const std::optional<std::string>& value, bool keyboard_hook_present,
                             bool joystick_layer_present, bool mouse_hook_present) {
  if (joystick_hotkey_decode(value)) return joystick_layer_present;
  // The layout changes names, not which parts are keys or mouse buttons, so any layout serves
  // here. "mouse4" needs just the mouse hook, "ctrl+mouse4" both hooks.
  const std::vector<HotkeyPart> parts = hotkey_check_parts(value.value_or(""), "qwerty");
  if (hotkey_has_mouse_part(parts) && !mouse_hook_present) return false;
  if (hotkey_has_key_part(parts) || parts.empty()) return keyboard_hook_present;
  return true;
}

std::optional<bool> keyboard_combination_is_held(KeyboardHook* hook, std::string_view value,
                                                 std::string_view kb_layout) {
  if (hook == nullptr) return std::nullopt;
  // No mouse state is passed on, so a combination with a mouse button is undeterminable through
  // this overload.
  return keyboard_combination_is_held(hook, hotkey_check_parts(value, kb_layout));
}

std::optional<bool> keyboard_combination_is_held(KeyboardHook* hook,
                                                 const std::vector<HotkeyPart>& parts,
                                                 const MouseButtonsHeld* mouse) {
  // Without this test the loop would find nothing to refuse, and an empty combination would count
  // as held.
  if (parts.empty()) return std::nullopt;
  if (hotkey_has_key_part(parts) && hook == nullptr) return std::nullopt;
  if (hotkey_has_mouse_part(parts) && mouse == nullptr) return std::nullopt;
  try {
    for (const HotkeyPart& part : parts) {
      bool down = part.mouse       ? mouse->is_down(*part.mouse)
                  : part.scan_code ? hook->is_scan_code_pressed(*part.scan_code)
                                   : hook->is_pressed(part.name);
      // A part that is up settles the answer before later names are asked: with ctrl up,
      // "ctrl+xyz" is false even if the hook would refuse xyz.
      if (!down) return false;
    }
    return true;
  } catch (const InputError&) {
    return std::nullopt;
  }
}

// The reference points into the cache: the next call with another value or layout overwrites what
// it refers to.
const ParsedListenHotkey& ListenHotkeyCache::parse(std::string_view value,
                                                   std::string_view kb_layout) {
  if (filled_ && value == value_ && kb_layout == kb_layout_) return parsed_;
  filled_ = false;  // until the new form is complete
  value_.assign(value);
  kb_layout_.assign(kb_layout);
  parsed_.joystick = joystick_hotkey_decode(value_);
  if (parsed_.joystick) {
    // Parts of an earlier combination would otherwise remain beside the joystick object.
    parsed_.parts.clear();
  } else {
    parsed_.parts = hotkey_check_parts(value_, kb_layout_);
  }
  filled_ = true;
  return parsed_;
}

}  // namespace quorix
