/*
 * Exercises the path from a stored hotkey string to the answer whether it is held. A value is
 * either "joy:" followed by a JSON object or a combination joined with "+", whose parts are
 * translated for the keyboard layout. The same parts feed the display label, the check for the
 * hooks needed and the held test, which asks the keyboard hook and the tracked mouse buttons. The
 * last tests check that the parse cache gives the same results as parsing afresh.
 */
#include "input/hotkey_value.h"

#include <gtest/gtest.h>

#include "platform/test/input/recording_keyboard_hook.h"

namespace quorix {
namespace {

// The prefix must match exactly, in lower case and with no blank before it. Valid JSON is not
// enough either: an array or a number after "joy:" is refused just like broken text.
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

// A part holds a key name, a scan code or a mouse button, in that order. Stored names are QWERTY
// positions, so under AZERTY "w" becomes "z" and ";" becomes "m". An empty piece between two plus
// signs is kept as an empty part, whereas an empty value has no parts at all.
TEST(HotkeyValue, PartsTranslateUnderAzertyAndIso102BecomesItsScanCode) {
  using P = HotkeyPart;
  struct Case {
    const char* value;
    const char* layout;
    std::vector<P> parts;
  };
  const Case cases[] = {
      {"ctrl+q", "azerty_fr", {P{"ctrl", {}, {}}, P{"a", {}, {}}}},
      {"ctrl+q", "azerty_be", {P{"ctrl", {}, {}}, P{"a", {}, {}}}},
      {"ctrl+q", "qwerty", {P{"ctrl", {}, {}}, P{"q", {}, {}}}},
      {"ctrl+iso102", "azerty_fr", {P{"ctrl", {}, {}}, P{"", 86, {}}}},
      {"w+a+z+;+m+,+.+/",
       "azerty_fr",
       {P{"z", {}, {}}, P{"q", {}, {}}, P{"w", {}, {}}, P{"m", {}, {}}, P{",", {}, {}},
        P{";", {}, {}}, P{":", {}, {}}, P{"!", {}, {}}}},
      {"a++b", "qwerty", {P{"a", {}, {}}, P{"", {}, {}}, P{"b", {}, {}}}},
      {" ctrl", "qwerty", {P{" ctrl", {}, {}}}},  // used as it stands
      {"mouse4", "azerty_fr", {P{"", {}, MouseHookButton::Back}}},
      {"ctrl+mouseleft", "qwerty", {P{"ctrl", {}, {}}, P{"", {}, MouseHookButton::Left}}},
      {"mouse5+mouseright+mousemiddle",
       "qwerty",
       {P{"", {}, MouseHookButton::Forward}, P{"", {}, MouseHookButton::Right},
        P{"", {}, MouseHookButton::Middle}}},
      {"", "azerty_fr", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hotkey_check_parts(c.value, c.layout), c.parts) << c.value << " " << c.layout;
  }
}

// Labels show translated parts joined by " + ". A joystick button that is not a number is shown as
// it stands, and a "joy:" value that does not decode is shown as plain text.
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
      // Buttons are counted from 1, as the panel and the game show them.
      {R"(joy:{"name":"Stick","guid":"ab","button":3})", "azerty_fr", "🕹 Bouton 4"},
      {R"(joy:{"name":"Stick","guid":"ab","button":0})", "qwerty", "🕹 Bouton 1"},
      {R"(joy:{"name":"Stick","guid":"ab","button":"x"})", "qwerty", "🕹 Bouton x"},
      {"mouse4", "qwerty", "Bouton souris 4 (arrière)"},
      {"ctrl+mouseright", "azerty_fr", "ctrl + Clic droit"},
      {"joy:not json", "qwerty", "joy:not json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hotkey_display_label(c.value, c.layout), c.label);
  }
}

// The flags after the value tell whether the keyboard, joystick and mouse facilities are present,
// in that order. "joy:oops" does not decode, so it counts as a keyboard value and the joystick
// flag does not help it.
TEST(HotkeyValue, ModuleNeededFollowsTheKindOfValue) {
  const std::optional<std::string> joy = R"(joy:{"name":"S","button":0})";
  EXPECT_TRUE(hotkey_module_available(joy, false, true));
  EXPECT_FALSE(hotkey_module_available(joy, true, false));
  EXPECT_TRUE(hotkey_module_available(std::string("ctrl+f9"), true, false));
  EXPECT_FALSE(hotkey_module_available(std::string("joy:oops"), false, true));
  EXPECT_TRUE(hotkey_module_available(std::nullopt, true, false));
  // Mouse buttons need the mouse hook; a combination with a key needs the keyboard hook too.
  EXPECT_TRUE(hotkey_module_available(std::string("mouse4"), false, false, true));
  EXPECT_FALSE(hotkey_module_available(std::string("mouse4"), true, true, false));
  EXPECT_FALSE(hotkey_module_available(std::string("ctrl+mouse4"), false, false, true));
  EXPECT_TRUE(hotkey_module_available(std::string("ctrl+mouse4"), true, false, true));
}

// The answer has three states: true, false, and nullopt when it cannot be told. Callers must not
// treat nullopt as a key that is up.
TEST(HotkeyValue, HeldTestAsksPartsInOrderUntilOneIsUp) {
  RecordingKeyboardHook hook;
  EXPECT_EQ(keyboard_combination_is_held(nullptr, "ctrl+f9", "qwerty"), std::nullopt);
  EXPECT_EQ(keyboard_combination_is_held(&hook, "", "qwerty"), std::nullopt);

  hook.press("ctrl");
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+q", "azerty_fr"), false);
  hook.press("a");  // the facility sees AZERTY's character for the Q position
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+q", "azerty_fr"), true);
  // QWERTY leaves the name as "q", which is not down, although the same stored value was held
  // under AZERTY.
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+q", "qwerty"), false);

  hook.clear_calls();
  hook.release("ctrl");
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+iso102", "qwerty"), false);
  EXPECT_EQ(hook.calls(), std::vector<std::string>{"name ctrl"});  // stopped at the first

  hook.press("ctrl");
  // The iso102 key is asked for by scan code in both layouts, so pressing a key by name would not
  // satisfy this part.
  hook.press_scan_code(86);
  hook.clear_calls();
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl+iso102", "azerty_fr"), true);
  EXPECT_EQ(hook.calls(), (std::vector<std::string>{"name ctrl", "scan 86"}));

  // Ctrl is down here, yet the empty middle part makes the whole combination undeterminable rather
  // than not held.
  EXPECT_EQ(keyboard_combination_is_held(&hook, "ctrl++a", "qwerty"), std::nullopt);

  // Mouse parts are read from the buttons the mouse hook reported down; without them, the
  // held state cannot be told.
  const std::vector<HotkeyPart> side = hotkey_check_parts("ctrl+mouse4", "qwerty");
  EXPECT_EQ(keyboard_combination_is_held(&hook, side), std::nullopt);
  // A tracker that has seen no events counts the buttons as up, which gives false; passing no
  // tracker gives nullopt. Ctrl is still down from the earlier press, so the mouse part alone
  // decides the results that follow.
  MouseButtonsHeld mouse;
  EXPECT_EQ(keyboard_combination_is_held(&hook, side, &mouse), false);
  mouse.on_event({MouseHookAction::Down, MouseHookButton::Back, 8});
  EXPECT_EQ(keyboard_combination_is_held(&hook, side, &mouse), true);
  // A wheel event must leave the held buttons unchanged.
  mouse.on_event({MouseHookAction::Wheel, MouseHookButton::Other, 4});
  EXPECT_EQ(keyboard_combination_is_held(&hook, side, &mouse), true);
  mouse.on_event({MouseHookAction::Up, MouseHookButton::Back, 8});
  EXPECT_EQ(keyboard_combination_is_held(&hook, side, &mouse), false);
  // A combination made only of mouse parts needs no keyboard hook, so a null hook gives a real
  // answer here.
  EXPECT_EQ(keyboard_combination_is_held(nullptr, hotkey_check_parts("mouse4", "qwerty"), &mouse),
            false);
}

// Neighbouring steps often differ in one respect only, such as the layout or the joystick button
// number, so a cache that compared less than the full value and layout would return a stale
// result. The return to the first pair at the end checks that older answers do not leak through.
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
    // The reference is read only before the next call to parse, so the test does not depend on an
    // earlier result staying unchanged.
    const ParsedListenHotkey& parsed = cache.parse(step.value, step.layout);
    const std::optional<Json> joystick = joystick_hotkey_decode(std::string(step.value));
    EXPECT_EQ(parsed.joystick, joystick);
    // A decoded joystick value must come with no keyboard parts; a "joy:" value that fails to
    // decode is compared with its parse as a combination.
    const std::vector<HotkeyPart> parts =
        joystick ? std::vector<HotkeyPart>{} : hotkey_check_parts(step.value, step.layout);
    EXPECT_EQ(parsed.parts, parts);
  }
}

// The recorded calls show which names were asked: ctrl is down, so the test goes on to "q" and
// stops there with false. Without a hook, or with no parts, the cached form gives nullopt just as
// the string form does.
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
