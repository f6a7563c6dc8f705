/*
 * Checks and parses what callers pass to the keyboard hook before the backend sees it.
 * add_hotkey() turns the text into a HotkeySpec, draws an id and hands both to the backend with
 * the callback; remove_hotkey() later gives that id back. The only state kept here is the atomic
 * id counter.
 */
#include "platform/keyboard_hook.h"
#include "platform/platform_texts.h"

#include <string>
#include <vector>

namespace quorix {
namespace {

std::string ascii_lower_trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  std::string out(text.substr(begin, end - begin));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

HotkeySpec parse_hotkey(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    // For the last part plus is npos, and substr cuts the oversized length at the end of the text.
    parts.push_back(ascii_lower_trim(text.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // A single empty part means a blank text; "ctrl+" yields two parts and gets the empty-part error
  // below.
  if (parts.size() == 1 && parts[0].empty()) throw InputError(HOTKEY_EMPTY_TEXT);
  HotkeySpec combo;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) {
      throw InputError(hotkey_empty_part_text(text));
    }
    // The last part is the key even when it names a modifier: "ctrl+shift" gives ctrl with the key
    // "shift".
    if (i + 1 == parts.size()) {
      combo.key = part;
    } else if (part == "ctrl" || part == "control") {
      combo.ctrl = true;
    } else if (part == "shift") {
      combo.shift = true;
    } else if (part == "alt") {
      combo.alt = true;
    } else if (part == "win" || part == "super" || part == "windows") {
      combo.win = true;
    } else {
      throw InputError(hotkey_not_a_modifier_text(text, part));
    }
  }
  return combo;
}

// The modifier order is fixed, so "Shift + Control + F1", once parsed, comes out as
// "ctrl+shift+f1".
std::string hotkey_text(const HotkeySpec& combo) {
  std::string text;
  if (combo.ctrl) text += "ctrl+";
  if (combo.shift) text += "shift+";
  if (combo.alt) text += "alt+";
  if (combo.win) text += "win+";
  return text + combo.key;
}

bool KeyboardHook::is_pressed(std::string_view name) {
  if (name.empty()) throw InputError(KEY_NAME_EMPTY_TEXT);
  return is_pressed_impl(name);
}

bool KeyboardHook::is_scan_code_pressed(int scan_code) {
  if (scan_code < 1 || scan_code > 255) {
    throw InputError(scan_code_out_of_range_text(scan_code));
  }
  return is_scan_code_pressed_impl(scan_code);
}

KeyboardHook::HotkeyId KeyboardHook::add_hotkey(std::string_view hotkey, Callback callback) {
  if (!callback) throw InputError(hotkey_without_action_text(hotkey));
  HotkeySpec combo = parse_hotkey(hotkey);
  // Drawn only after the text has parsed; if the backend then throws, the id is skipped, not
  // reused.
  HotkeyId id = next_id_.fetch_add(1);
  add_hotkey_impl(id, combo, std::move(callback));
  return id;
}

void KeyboardHook::remove_hotkey(HotkeyId id) {
  if (!remove_hotkey_impl(id)) {
    throw InputError("raccourci inconnu (n° " + std::to_string(id) + ")");
  }
}

}  // namespace quorix
