#include "input/hotkey_value.h"

#include <gtest/gtest.h>

#include "platform/test/input/recording_keyboard_hook.h"

namespace quorix {
namespace {

TEST(HotkeyValue, JoystickValuesDecodeOnlyWhenTheirRestIsAnObject) {
  auto joy = joystick_hotkey_decode(std::string(R"(joy:{"name":"Stick","guid":null,"button":3})"));
  ASSERT_TRUE(joy);
  EXPECT_EQ((*joy)["button"], 3);
  EXPECT_EQ((*joy)["name"], "Stick");
  for (const char* other :
       {"joy:", "joy:[1,2]", "joy:{broken", "joy:3", "JOY:{}", "ctrl+f9", " joy:{}", ""}) {
    EXPECT_FALSE(joystick_hotkey_decode(std::string(other))) << other;
  }
  EXPECT_FALSE(joystick_hotkey_decode(std::nullopt));
}

TEST(HotkeyValue, PartsTranslateUnderAzertyAndIso102BecomesItsScanCode) {
  using P = HotkeyPart;
  struct Case {
    const char* value;
    const char* layout;
    std::vector<P> parts;
  };
  const Case cases[] = {
      {"ctrl+q", "azerty_fr", {P{"ctrl", {}}, P{"a", {}}}},
      {"ctrl+q", "azerty_be", {P{"ctrl", {}}, P{"a", {}}}},
      {"ctrl+q", "qwerty", {P{"ctrl", {}}, P{"q", {}}}},
      {"ctrl+iso102", "azerty_fr", {P{"ctrl", {}}, P{"", 86}}},
      {"w+a+z+;+m+,+.+/",
       "azerty_fr",
       {P{"z", {}}, P{"q", {}}, P{"w", {}}, P{"m", {}}, P{",", {}}, P{";", {}}, P{":", {}},
        P{"!", {}}}},
      {"a++b", "qwerty", {P{"a", {}}, P{"", {}}, P{"b", {}}}},
      {" ctrl", "qwerty", {P{" ctrl", {}}}},  // used as it stands
      {"", "azerty_fr", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hotkey_check_parts(c.value, c.layout), c.parts) << c.value << " " << c.layout;
  }
}

TEST(HotkeyValue, DisplayLabels) {
  struct Case {
    std::optional<std::string> value;
    const char* layout;
    const char* label;
  };
  const Case cases[] = {
      {std::nullopt, "qwerty", ""},
      {"", "qwerty", ""},
      {"ctrl+q", "azerty_fr", "ctrl + a"},
      {"ctrl+q", "qwerty", "ctrl + q"},
      {"ctrl+iso102", "azerty_fr", "ctrl + < > \\"},
      {R"(joy:{"name":"Stick","guid":"ab","button":3})", "azerty_fr", "🕹 Bouton 3"},
      {"joy:not json", "qwerty", "joy:not json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hotkey_display_label(c.value, c.layout), c.label);
  }
}

TEST(HotkeyValue, ModuleNeededFollowsTheKindOfValue) {
  const std::optional<std::string> joy = R"(joy:{"name":"S","button":0})";
  EXPECT_TRUE(hotkey_module_available(joy, false, true));
  EXPECT_FALSE(hotkey_module_available(joy, true, false));
  EXPECT_TRUE(hotkey_module_available(std::string("ctrl+f9"), true, false));
  EXPECT_FALSE(hotkey_module_available(std::string("joy:oops"), false, true));
  EXPECT_TRUE(hotkey_module_available(std::nullopt, true, false));
}

TEST(HotkeyValue, HeldTestAsksPartsInOrderUntilOneIsUp) {
  RecordingKeyboardHook hook;
  EXPECT_EQ(keyboard_combination_is_held(nullptr, "ctrl+f9", "qwerty"), std::nullopt);
  EXPECT_EQ(keyboard_combination_is_held(&hook, "", "qwerty"), std::nullopt);

  hook.press("ctrl");
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+q", "azerty_fr"), false);
  hook.press("a");  // the facility sees AZERTY's character for the Q position
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+q", "azerty_fr"), true);
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+q", "qwerty"), false);

  hook.clear_calls();
  hook.release("ctrl");
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+iso102", "qwerty"), false);
  EXPECT_EQ(hook.calls(), std::vector<std::string>{"name ctrl"});  // stopped at the first

  hook.press("ctrl");
  hook.press_scan_code(86);
  hook.clear_calls();
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+iso102", "azerty_fr"), true);
  EXPECT_EQ(hook.calls(), (std::vector<std::string>{"name ctrl", "scan 86"}));

  hook.make_unknown("mouseleft");
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+mouseleft", "qwerty"), std::nullopt);
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl++a", "qwerty"), std::nullopt);
}

TEST(ListenHotkeyCache, FollowsEveryChangeOfTheValueOrTheLayout) {
  // Each step asks the same cache; its answer must be what a fresh parse gives, whatever was
  // asked before (the same value again, another layout, another kind of value).
  struct Step {
    const char* value;
    const char* layout;
  };
  const Step steps[] = {
      {"ctrl+q", "azerty_fr"},
      {"ctrl+q", "azerty_fr"},
      {"ctrl+q", "qwerty"},
      {"ctrl+q", "azerty_be"},
      {"ctrl+w", "azerty_be"},
      {R"(joy:{"name":"Stick","guid":null,"button":3})", "azerty_be"},
      {R"(joy:{"name":"Stick","guid":null,"button":4})", "azerty_be"},
      {"joy:{broken", "azerty_be"},
      {"ctrl+iso102", "qwerty"},
      {"", "qwerty"},
      {R"(joy:{"name":"Stick","guid":null,"button":4})", "qwerty"},
      {"ctrl+q", "azerty_fr"},
  };
  ListenHotkeyCache cache;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.value) + " / " + step.layout);
    const ParsedListenHotkey& parsed = cache.parse(step.value, step.layout);
    const std::optional<Json> joystick = joystick_hotkey_decode(std::string(step.value));
    EXPECT_EQ(parsed.joystick, joystick);
    const std::vector<HotkeyPart> parts =
        joystick ? std::vector<HotkeyPart>{} : hotkey_check_parts(step.value, step.layout);
    EXPECT_EQ(parsed.parts, parts);
  }
}

TEST(ListenHotkeyCache, HeldTestOnCachedPartsAsksTheTranslatedNames) {
  RecordingKeyboardHook hook;
  ListenHotkeyCache cache;
  hook.press("ctrl");
  hook.press("a");
  EXPECT_EQ(keyboard_combination_is_held(&hook, cache.parse("ctrl+q", "azerty_fr").parts), true);
  hook.clear_calls();
  EXPECT_EQ(keyboard_combination_is_held(&hook, cache.parse("ctrl+q", "qwerty").parts), false);
  EXPECT_EQ(hook.calls(), (std::vector<std::string>{"name ctrl", "name q"}));
  EXPECT_EQ(keyboard_combination_is_held(nullptr, cache.parse("ctrl+q", "qwerty").parts),
            std::nullopt);
  EXPECT_EQ(keyboard_combination_is_held(&hook, cache.parse("", "qwerty").parts), std::nullopt);
}

}  // namespace
}  // namespace quorix
