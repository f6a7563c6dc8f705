/*
 * Translates key names into physical key positions through one constant table, which the three
 * public functions each walk from the top. The lookup lowers the letter case of the requested name
 * and returns the position of the first row that matches; the two listing functions give back the
 * names as they stand, or the distinct positions. Nothing here changes at run time, so calls need
 * no lock and no order. A new key or alias is one more row, and all three functions pick it up
 * without further change.
 */
#include "platform/key_positions.h"

#include <set>

namespace quorix {
namespace {

// One row of the table. The name views a string literal, which lives as long as the program, so a
// row owns no memory and the whole table can be constexpr.
struct NamedPosition {
  std::string_view name;
  // Both halves are needed to tell keys apart: {0x1C, false} is the main Enter and {0x1C, true}
  // the keypad one.
  KeyPosition position;
};

// Names must be written in lower case, because the lookup lowers the request and then compares
// exactly: a row named "Esc" could not be found. Blanks count too, which is why "pageup" and "page
// up" are separate rows. Aliases repeat the same position. If a name stood in two rows, the later
// one would be unreachable by lookup yet still be listed by all_key_names(), whose order is the
// order of these rows.
constexpr NamedPosition KEY_TABLE[] = {
    // Letters.
    {"a", {0x1E, false}},
    {"b", {0x30, false}},
    {"c", {0x2E, false}},
    {"d", {0x20, false}},
    {"e", {0x12, false}},
    {"f", {0x21, false}},
    {"g", {0x22, false}},
    {"h", {0x23, false}},
    {"i", {0x17, false}},
    {"j", {0x24, false}},
    {"k", {0x25, false}},
    {"l", {0x26, false}},
    {"m", {0x32, false}},
    {"n", {0x31, false}},
    {"o", {0x18, false}},
    {"p", {0x19, false}},
    {"q", {0x10, false}},
    {"r", {0x13, false}},
    {"s", {0x1F, false}},
    {"t", {0x14, false}},
    {"u", {0x16, false}},
    {"v", {0x2F, false}},
    {"w", {0x11, false}},
    {"x", {0x2D, false}},
    {"y", {0x15, false}},
    {"z", {0x2C, false}},
    // Top-row digits.
    {"1", {0x02, false}},
    {"2", {0x03, false}},
    {"3", {0x04, false}},
    {"4", {0x05, false}},
    {"5", {0x06, false}},
    {"6", {0x07, false}},
    {"7", {0x08, false}},
    {"8", {0x09, false}},
    {"9", {0x0A, false}},
    {"0", {0x0B, false}},
    // Function keys.
    {"f1", {0x3B, false}},
    {"f2", {0x3C, false}},
    {"f3", {0x3D, false}},
    {"f4", {0x3E, false}},
    {"f5", {0x3F, false}},
    {"f6", {0x40, false}},
    {"f7", {0x41, false}},
    {"f8", {0x42, false}},
    {"f9", {0x43, false}},
    {"f10", {0x44, false}},
    {"f11", {0x57, false}},
    {"f12", {0x58, false}},
    {"f13", {0x64, false}},
    {"f14", {0x65, false}},
    {"f15", {0x66, false}},
    {"f16", {0x67, false}},
    {"f17", {0x68, false}},
    {"f18", {0x69, false}},
    {"f19", {0x6A, false}},
    {"f20", {0x6B, false}},
    {"f21", {0x6C, false}},
    {"f22", {0x6D, false}},
    {"f23", {0x6E, false}},
    {"f24", {0x76, false}},
    // Modifiers: the plain name is the left-hand key, the one games bind by default.
    {"shift", {0x2A, false}},
    {"lshift", {0x2A, false}},
    {"left shift", {0x2A, false}},
    {"rshift", {0x36, false}},
    {"right shift", {0x36, false}},
    {"ctrl", {0x1D, false}},
    {"control", {0x1D, false}},
    {"lctrl", {0x1D, false}},
    {"left ctrl", {0x1D, false}},
    {"rctrl", {0x1D, true}},
    {"right ctrl", {0x1D, true}},
    {"alt", {0x38, false}},
    {"lalt", {0x38, false}},
    {"left alt", {0x38, false}},
    {"ralt", {0x38, true}},
    {"right alt", {0x38, true}},
    {"altgr", {0x38, true}},
    {"alt gr", {0x38, true}},
    {"win", {0x5B, true}},
    {"windows", {0x5B, true}},
    {"super", {0x5B, true}},
    {"lwin", {0x5B, true}},
    {"left windows", {0x5B, true}},
    {"rwin", {0x5C, true}},
    {"right windows", {0x5C, true}},
    {"menu", {0x5D, true}},
    {"apps", {0x5D, true}},
    // Editing and navigation.
    {"space", {0x39, false}},
    {"enter", {0x1C, false}},
    {"return", {0x1C, false}},
    {"tab", {0x0F, false}},
    {"backspace", {0x0E, false}},
    {"esc", {0x01, false}},
    {"escape", {0x01, false}},
    {"capslock", {0x3A, false}},
    {"caps lock", {0x3A, false}},
    {"numlock", {0x45, false}},
    {"num lock", {0x45, false}},
    {"scrolllock", {0x46, false}},
    {"scroll lock", {0x46, false}},
    {"printscreen", {0x37, true}},
    {"print screen", {0x37, true}},
    {"prtsc", {0x37, true}},
    {"sysrq", {0x37, true}},
    // Pause, whose set-1 make sequence is E1 1D 45, is written {0x45, true}: no other key has
    // that pair, and Num Lock is {0x45, false}.
    {"pause", {0x45, true}},
    {"break", {0x45, true}},
    {"insert", {0x52, true}},
    {"ins", {0x52, true}},
    {"delete", {0x53, true}},
    {"del", {0x53, true}},
    {"home", {0x47, true}},
    {"end", {0x4F, true}},
    {"pageup", {0x49, true}},
    {"page up", {0x49, true}},
    {"pgup", {0x49, true}},
    {"pagedown", {0x51, true}},
    {"page down", {0x51, true}},
    {"pgdn", {0x51, true}},
    {"up", {0x48, true}},
    {"down", {0x50, true}},
    {"left", {0x4B, true}},
    {"right", {0x4D, true}},
    // Keypad.
    {"num0", {0x52, false}},
    {"num1", {0x4F, false}},
    {"num2", {0x50, false}},
    {"num3", {0x51, false}},
    {"num4", {0x4B, false}},
    {"num5", {0x4C, false}},
    {"num6", {0x4D, false}},
    {"num7", {0x47, false}},
    {"num8", {0x48, false}},
    {"num9", {0x49, false}},
    {"num 0", {0x52, false}},
    {"num 1", {0x4F, false}},
    {"num 2", {0x50, false}},
    {"num 3", {0x51, false}},
    {"num 4", {0x4B, false}},
    {"num 5", {0x4C, false}},
    {"num 6", {0x4D, false}},
    {"num 7", {0x47, false}},
    {"num 8", {0x48, false}},
    {"num 9", {0x49, false}},
    {"kp0", {0x52, false}},
    {"kp1", {0x4F, false}},
    {"kp2", {0x50, false}},
    {"kp3", {0x51, false}},
    {"kp4", {0x4B, false}},
    {"kp5", {0x4C, false}},
    {"kp6", {0x4D, false}},
    {"kp7", {0x47, false}},
    {"kp8", {0x48, false}},
    {"kp9", {0x49, false}},
    {"numpad0", {0x52, false}},
    {"numpad1", {0x4F, false}},
    {"numpad2", {0x50, false}},
    {"numpad3", {0x51, false}},
    {"numpad4", {0x4B, false}},
    {"numpad5", {0x4C, false}},
    {"numpad6", {0x4D, false}},
    {"numpad7", {0x47, false}},
    {"numpad8", {0x48, false}},
    {"numpad9", {0x49, false}},
    {"numplus", {0x4E, false}},
    {"kpplus", {0x4E, false}},
    {"numminus", {0x4A, false}},
    {"kpminus", {0x4A, false}},
    {"nummultiply", {0x37, false}},
    {"kpmultiply", {0x37, false}},
    {"numdivide", {0x35, true}},
    {"kpdivide", {0x35, true}},
    {"numdecimal", {0x53, false}},
    {"numdel", {0x53, false}},
    {"kpdecimal", {0x53, false}},
    {"numenter", {0x1C, true}},
    {"kpenter", {0x1C, true}},
    // Punctuation, by US label and by word.
    {"`", {0x29, false}},
    {"grave", {0x29, false}},
    {"-", {0x0C, false}},
    {"minus", {0x0C, false}},
    {"=", {0x0D, false}},
    {"equal", {0x0D, false}},
    {"[", {0x1A, false}},
    {"leftbracket", {0x1A, false}},
    {"]", {0x1B, false}},
    {"rightbracket", {0x1B, false}},
    {"\\", {0x2B, false}},
    {"backslash", {0x2B, false}},
    {";", {0x27, false}},
    {"semicolon", {0x27, false}},
    {"'", {0x28, false}},
    {"apostrophe", {0x28, false}},
    {"quote", {0x28, false}},
    {",", {0x33, false}},
    {"comma", {0x33, false}},
    {".", {0x34, false}},
    {"period", {0x34, false}},
    {"dot", {0x34, false}},
    {"/", {0x35, false}},
    {"slash", {0x35, false}},
    // The 102nd key of ISO keyboards.
    {"iso102", {0x56, false}},
    // Media and extended keys.
    {"volumeup", {0x30, true}},
    {"volumedown", {0x2E, true}},
    {"mute", {0x20, true}},
    {"volumemute", {0x20, true}},
    {"playpause", {0x22, true}},
    {"stop", {0x24, true}},
    {"mediastop", {0x24, true}},
    {"nexttrack", {0x19, true}},
    {"prevtrack", {0x10, true}},
    {"browserback", {0x6A, true}},
    {"browserforward", {0x69, true}},
    {"browserrefresh", {0x67, true}},
    {"browserhome", {0x32, true}},
    {"calculator", {0x21, true}},
    {"mail", {0x6C, true}},
};

// Changes only the bytes A to Z and ignores the locale, so the result is the same on every system
// and the bytes of a UTF-8 character pass through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The arithmetic is done in int, hence the cast back: 'K' is 75, less 65 plus 97 gives 107,
    // which is 'k'.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Blanks are not trimmed, so " a" finds nothing, and neither does an empty name, since no row has
// one. "KP7" is lowered to "kp7" and gives {0x47, false}, while "Home" gives {0x47, true}: same
// scan code, different key.
std::optional<KeyPosition> key_position_for_name(std::string_view name) {
  const std::string key = ascii_lower(name);
  for (const NamedPosition& entry : KEY_TABLE) {
    // The comparison covers the full length, so "f1" does not stop at "f11" or the other way
    // round.
    if (entry.name == key) return entry.position;
  }
  return std::nullopt;
}

std::vector<std::string> all_key_names() {
  std::vector<std::string> names;
  // emplace_back builds the string in place from the view; push_back would not compile, as that
  // conversion is explicit.
  for (const NamedPosition& entry : KEY_TABLE) names.emplace_back(entry.name);
  return names;
}

std::vector<KeyPosition> all_key_positions() {
  // The set drops the repeats that aliases bring and sorts by scan code, then by the extended flag
  // with false first: {0x1C, false}, {0x1C, true}, {0x1D, false}. The order therefore does not
  // depend on how the table is arranged.
  std::set<KeyPosition> positions;
  for (const NamedPosition& entry : KEY_TABLE) positions.insert(entry.position);
  // The braces select the vector's iterator-range constructor, because a set iterator does not
  // convert to a KeyPosition.
  return {positions.begin(), positions.end()};
}

}  // namespace quorix
