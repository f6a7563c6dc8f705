// The names of key positions and their evdev codes: the table every name was accepted with
// before the positions became portable, each name with the code it pressed then; and the Linux
// input backends press exactly the position names that the panel accepts.
#include "platform/linux/input/key_names.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/synthetic_input.h"
#include "voice/key_names.h"

namespace quorix {
namespace {

// One accepted spelling and the evdev code it must give. Several entries may share a code, but a
// spelling appears once.
struct NamedCode {
  std::string_view name;
  int code;
};

// Names are in lower case, and one without a side means the left key: "shift", "lshift" and "left
// shift" all give KEY_LEFTSHIFT. Some codes are easy to mistake for a neighbour: "menu" is
// KEY_COMPOSE and not KEY_MENU, "stop" is KEY_STOPCD and not KEY_STOP, "browserhome" is
// KEY_HOMEPAGE while "home" is KEY_HOME. The tests below compare names, codes and the entry count
// with this table, so a name added to the key names needs its entry here as well.
constexpr NamedCode ACCEPTED_NAMES[] = {
    {"a", KEY_A},
    {"b", KEY_B},
    {"c", KEY_C},
    {"d", KEY_D},
    {"e", KEY_E},
    {"f", KEY_F},
    {"g", KEY_G},
    {"h", KEY_H},
    {"i", KEY_I},
    {"j", KEY_J},
    {"k", KEY_K},
    {"l", KEY_L},
    {"m", KEY_M},
    {"n", KEY_N},
    {"o", KEY_O},
    {"p", KEY_P},
    {"q", KEY_Q},
    {"r", KEY_R},
    {"s", KEY_S},
    {"t", KEY_T},
    {"u", KEY_U},
    {"v", KEY_V},
    {"w", KEY_W},
    {"x", KEY_X},
    {"y", KEY_Y},
    {"z", KEY_Z},
    {"1", KEY_1},
    {"2", KEY_2},
    {"3", KEY_3},
    {"4", KEY_4},
    {"5", KEY_5},
    {"6", KEY_6},
    {"7", KEY_7},
    {"8", KEY_8},
    {"9", KEY_9},
    {"0", KEY_0},
    {"f1", KEY_F1},
    {"f2", KEY_F2},
    {"f3", KEY_F3},
    {"f4", KEY_F4},
    {"f5", KEY_F5},
    {"f6", KEY_F6},
    {"f7", KEY_F7},
    {"f8", KEY_F8},
    {"f9", KEY_F9},
    {"f10", KEY_F10},
    {"f11", KEY_F11},
    {"f12", KEY_F12},
    {"f13", KEY_F13},
    {"f14", KEY_F14},
    {"f15", KEY_F15},
    {"f16", KEY_F16},
    {"f17", KEY_F17},
    {"f18", KEY_F18},
    {"f19", KEY_F19},
    {"f20", KEY_F20},
    {"f21", KEY_F21},
    {"f22", KEY_F22},
    {"f23", KEY_F23},
    {"f24", KEY_F24},
    {"shift", KEY_LEFTSHIFT},
    {"lshift", KEY_LEFTSHIFT},
    {"left shift", KEY_LEFTSHIFT},
    {"rshift", KEY_RIGHTSHIFT},
    {"right shift", KEY_RIGHTSHIFT},
    {"ctrl", KEY_LEFTCTRL},
    {"control", KEY_LEFTCTRL},
    {"lctrl", KEY_LEFTCTRL},
    {"left ctrl", KEY_LEFTCTRL},
    {"rctrl", KEY_RIGHTCTRL},
    {"right ctrl", KEY_RIGHTCTRL},
    {"alt", KEY_LEFTALT},
    {"lalt", KEY_LEFTALT},
    {"left alt", KEY_LEFTALT},
    {"ralt", KEY_RIGHTALT},
    {"right alt", KEY_RIGHTALT},
    {"altgr", KEY_RIGHTALT},
    {"alt gr", KEY_RIGHTALT},
    {"win", KEY_LEFTMETA},
    {"windows", KEY_LEFTMETA},
    {"super", KEY_LEFTMETA},
    {"lwin", KEY_LEFTMETA},
    {"left windows", KEY_LEFTMETA},
    {"rwin", KEY_RIGHTMETA},
    {"right windows", KEY_RIGHTMETA},
    {"menu", KEY_COMPOSE},
    {"apps", KEY_COMPOSE},
    {"space", KEY_SPACE},
    {"enter", KEY_ENTER},
    {"return", KEY_ENTER},
    {"tab", KEY_TAB},
    {"backspace", KEY_BACKSPACE},
    {"esc", KEY_ESC},
    {"escape", KEY_ESC},
    {"capslock", KEY_CAPSLOCK},
    {"caps lock", KEY_CAPSLOCK},
    {"numlock", KEY_NUMLOCK},
    {"num lock", KEY_NUMLOCK},
    {"scrolllock", KEY_SCROLLLOCK},
    {"scroll lock", KEY_SCROLLLOCK},
    {"printscreen", KEY_SYSRQ},
    {"print screen", KEY_SYSRQ},
    {"prtsc", KEY_SYSRQ},
    {"sysrq", KEY_SYSRQ},
    {"pause", KEY_PAUSE},
    {"break", KEY_PAUSE},
    {"insert", KEY_INSERT},
    {"ins", KEY_INSERT},
    {"delete", KEY_DELETE},
    {"del", KEY_DELETE},
    {"home", KEY_HOME},
    {"end", KEY_END},
    {"pageup", KEY_PAGEUP},
    {"page up", KEY_PAGEUP},
    {"pgup", KEY_PAGEUP},
    {"pagedown", KEY_PAGEDOWN},
    {"page down", KEY_PAGEDOWN},
    {"pgdn", KEY_PAGEDOWN},
    {"up", KEY_UP},
    {"down", KEY_DOWN},
    {"left", KEY_LEFT},
    {"right", KEY_RIGHT},
    {"num0", KEY_KP0},
    {"num1", KEY_KP1},
    {"num2", KEY_KP2},
    {"num3", KEY_KP3},
    {"num4", KEY_KP4},
    {"num5", KEY_KP5},
    {"num6", KEY_KP6},
    {"num7", KEY_KP7},
    {"num8", KEY_KP8},
    {"num9", KEY_KP9},
    {"num 0", KEY_KP0},
    {"num 1", KEY_KP1},
    {"num 2", KEY_KP2},
    {"num 3", KEY_KP3},
    {"num 4", KEY_KP4},
    {"num 5", KEY_KP5},
    {"num 6", KEY_KP6},
    {"num 7", KEY_KP7},
    {"num 8", KEY_KP8},
    {"num 9", KEY_KP9},
    {"kp0", KEY_KP0},
    {"kp1", KEY_KP1},
    {"kp2", KEY_KP2},
    {"kp3", KEY_KP3},
    {"kp4", KEY_KP4},
    {"kp5", KEY_KP5},
    {"kp6", KEY_KP6},
    {"kp7", KEY_KP7},
    {"kp8", KEY_KP8},
    {"kp9", KEY_KP9},
    {"numpad0", KEY_KP0},
    {"numpad1", KEY_KP1},
    {"numpad2", KEY_KP2},
    {"numpad3", KEY_KP3},
    {"numpad4", KEY_KP4},
    {"numpad5", KEY_KP5},
    {"numpad6", KEY_KP6},
    {"numpad7", KEY_KP7},
    {"numpad8", KEY_KP8},
    {"numpad9", KEY_KP9},
    {"numplus", KEY_KPPLUS},
    {"kpplus", KEY_KPPLUS},
    {"numminus", KEY_KPMINUS},
    {"kpminus", KEY_KPMINUS},
    {"nummultiply", KEY_KPASTERISK},
    {"kpmultiply", KEY_KPASTERISK},
    {"numdivide", KEY_KPSLASH},
    {"kpdivide", KEY_KPSLASH},
    {"numdecimal", KEY_KPDOT},
    {"numdel", KEY_KPDOT},
    {"kpdecimal", KEY_KPDOT},
    {"numenter", KEY_KPENTER},
    {"kpenter", KEY_KPENTER},
    {"`", KEY_GRAVE},
    {"grave", KEY_GRAVE},
    {"-", KEY_MINUS},
    {"minus", KEY_MINUS},
    {"=", KEY_EQUAL},
    {"equal", KEY_EQUAL},
    {"[", KEY_LEFTBRACE},
    {"leftbracket", KEY_LEFTBRACE},
    {"]", KEY_RIGHTBRACE},
    {"rightbracket", KEY_RIGHTBRACE},
    {"\\", KEY_BACKSLASH},
    {"backslash", KEY_BACKSLASH},
    {";", KEY_SEMICOLON},
    {"semicolon", KEY_SEMICOLON},
    {"'", KEY_APOSTROPHE},
    {"apostrophe", KEY_APOSTROPHE},
    {"quote", KEY_APOSTROPHE},
    {",", KEY_COMMA},
    {"comma", KEY_COMMA},
    {".", KEY_DOT},
    {"period", KEY_DOT},
    {"dot", KEY_DOT},
    {"/", KEY_SLASH},
    {"slash", KEY_SLASH},
    {"iso102", KEY_102ND},
    {"volumeup", KEY_VOLUMEUP},
    {"volumedown", KEY_VOLUMEDOWN},
    {"mute", KEY_MUTE},
    {"volumemute", KEY_MUTE},
    {"playpause", KEY_PLAYPAUSE},
    {"stop", KEY_STOPCD},
    {"mediastop", KEY_STOPCD},
    {"nexttrack", KEY_NEXTSONG},
    {"prevtrack", KEY_PREVIOUSSONG},
    {"browserback", KEY_BACK},
    {"browserforward", KEY_FORWARD},
    {"browserrefresh", KEY_REFRESH},
    {"browserhome", KEY_HOMEPAGE},
    {"calculator", KEY_CALC},
    {"mail", KEY_MAIL},
};

// Goes from the table to the lookup, so it catches a name that was dropped or moved to another
// key. It cannot notice a name that was added; the next test does that.
TEST(KeyNamesTest, EveryNameAcceptedBeforeKeepsItsEvdevCode) {
  for (const NamedCode& entry : ACCEPTED_NAMES) {
    // The expected code is wrapped in an optional so that a refused name shows up as a plain
    // mismatch, and the loop goes on to report the other names.
    EXPECT_EQ(evdev_code_for_key_name(entry.name), std::optional<int>(entry.code)) << entry.name;
  }
}

// Compares both lists whole after sorting, since the order of the names does not matter. They stay
// vectors rather than sets, so a name listed twice by all_key_names() makes the test fail too.
TEST(KeyNamesTest, TheNamesAreExactlyThoseAcceptedBefore) {
  std::vector<std::string> before;
  for (const NamedCode& entry : ACCEPTED_NAMES) before.emplace_back(entry.name);
  std::vector<std::string> now = all_key_names();
  std::sort(before.begin(), before.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, before);
}

// Checks the list of codes as a whole. Aliases fold together in the set: the three left Shift
// names leave a single KEY_LEFTSHIFT, which all_key_evdev_codes() must also give just once.
TEST(KeyNamesTest, TheDeclaredCodesAreThoseOfTheNames) {
  std::set<int> before;
  for (const NamedCode& entry : ACCEPTED_NAMES) before.insert(entry.code);
  const std::vector<int> now = all_key_evdev_codes();
  // Equal sets show that no code is missing or extra, but building a set from the list hides
  // repeats. The size check below uses the raw list, so a code given twice makes it longer than
  // the set and fails.
  EXPECT_EQ(std::set<int>(now.begin(), now.end()), before);
  EXPECT_EQ(now.size(), before.size());  // each once
}

// Ignoring case is the only leniency checked here: "Left Shift" matches "left shift", while
// "leftshift" without its space is refused.
TEST(KeyNamesTest, CaseIsIgnoredAndUnknownNamesAreRefused) {
  EXPECT_EQ(evdev_code_for_key_name("Left Shift"), std::optional<int>(KEY_LEFTSHIFT));
  EXPECT_EQ(evdev_code_for_key_name("F24"), std::optional<int>(KEY_F24));
  // Near misses of real entries: the function keys end at f24, the keypad digits at num9, and " a"
  // shows that a leading space is not trimmed. The empty name is refused like the others, with no
  // code and no exception.
  for (std::string_view name : {"", "f25", "leftshift", "num10", "é", " a"}) {
    EXPECT_EQ(evdev_code_for_key_name(name), std::nullopt) << name;
  }
  // The throwing variant turns the same refusal into an InputError. A try block is used instead of
  // EXPECT_THROW because the text itself is checked, and it must quote the name exactly as it was
  // given.
  try {
    evdev_code_or_throw("hyper");
    FAIL() << "an unknown name was accepted";
  } catch (const InputError& error) {
    EXPECT_STREQ(error.what(), "touche inconnue « hyper »");
  }
}

// The lookup by position answers with an empty optional instead of a neighbouring code or an
// exception. Both values of the extended flag are tried, because a position is the scan code and
// the flag together.
TEST(KeyNamesTest, PositionsOutsideTheTableHaveNoCode) {
  for (KeyPosition position : {KeyPosition{0x00, false}, KeyPosition{0x59, false},
                               KeyPosition{0x76, true}, KeyPosition{0x1E, true}}) {
    // The cast makes a failure print the scan code as a number, even if the field has a
    // character-sized type.
    EXPECT_EQ(evdev_code_for_position(position), std::nullopt)
        << int(position.scan_code) << (position.extended ? " extended" : "");
  }
}

// Ties the panel's own list of names to the Linux lookup: a name the panel accepts but this lookup
// refuses would be a key that can be chosen and never pressed.
TEST(LinuxKeyNames, EveryNameThePanelAcceptsHasAnEvdevCode) {
  for (std::string_view name : voice::position_key_names()) {
    EXPECT_TRUE(evdev_code_for_key_name(name).has_value()) << name;
  }
  // The loop above would also pass on a shorter list, even an empty one. Comparing the count with
  // the table catches names that the panel no longer offers.
  EXPECT_EQ(voice::position_key_names().size(), std::size(ACCEPTED_NAMES));
}

}  // namespace
}  // namespace quorix
