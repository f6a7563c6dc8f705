/*
 * Tests the parsing of hotkey text and the recording hooks that stand in for real input in other
 * tests. Parsing reduces different spellings to one form, which the keyboard recorder uses to
 * match registrations, firings and refusals. Both recorders report how many handlers ran, so a
 * test can tell a missing handler from one that did nothing.
 */
#include "platform/keyboard_hook.h"

#include <gtest/gtest.h>

#include "platform/test/input/recording_keyboard_hook.h"
#include "platform/test/input/recording_mouse_hook.h"

namespace quorix {
namespace {

// The flags are ctrl, shift, alt and win, followed by the key. The last part is the key even when
// it names a modifier, as in "control+shift", and what precedes it must be modifiers, so "f1+ctrl"
// is refused.
TEST(ParseHotkey, ModifiersAndKey) {
  struct Case {
    const char* text;
    HotkeySpec combo;
  };
  const Case cases[] = {
      {"ctrl+shift+f1", {true, true, false, false, "f1"}},
      {" Shift + CTRL + F1 ", {true, true, false, false, "f1"}},
      {"alt+n", {false, false, true, false, "n"}},
      {"win+super+windows+x", {false, false, false, true, "x"}},
      {"control+shift", {true, false, false, false, "shift"}},
      {"f9", {false, false, false, false, "f9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_hotkey(c.text), c.combo) << c.text;
  }
  EXPECT_EQ(hotkey_text(parse_hotkey("shift+ctrl+win+alt+a")), "ctrl+shift+alt+win+a");
  for (const char* bad : {"", "  ", "ctrl+", "+f1", "ctrl++f1", "f1+ctrl", "hyper+f1"}) {
    EXPECT_THROW(parse_hotkey(bad), InputError) << bad;
  }
}

// A refused hotkey throws and leaves nothing registered, and removing the same id twice is an
// error.
TEST(RecordingKeyboardHook, FiresRegisteredHotkeysBySpellingAndRefusesOnRequest) {
  RecordingKeyboardHook hook;
  int runs = 0;
  auto id = hook.add_hotkey("Ctrl+Shift+F1", [&] { ++runs; });
  EXPECT_EQ(hook.registered(), std::vector<std::string>{"ctrl+shift+f1"});
  EXPECT_EQ(hook.fire("shift+ctrl+f1"), 1);
  EXPECT_EQ(hook.fire("ctrl+f1"), 0);
  EXPECT_EQ(runs, 1);
  hook.remove_hotkey(id);
  EXPECT_THROW(hook.remove_hotkey(id), InputError);
  EXPECT_EQ(hook.fire("ctrl+shift+f1"), 0);
  hook.refuse_hotkey("alt+f4");
  EXPECT_THROW(hook.add_hotkey("alt+F4", [] {}), InputError);
  EXPECT_TRUE(hook.registered().empty());
}

TEST(RecordingMouseHook, DeliversToInstalledHandlersAndFailsOnRequest) {
  RecordingMouseHook hook;
  std::vector<MouseHookButton> seen;
  hook.fail_next_install("pas de crochet");
  EXPECT_THROW(hook.install([](const MouseHookEvent&) {}), InputError);
  {
    // The scoped hook uninstalls its handler at the end of the block, so the next event reaches
    // nobody. The earlier failed install is not counted in the total.
    ScopedMouseHook scoped(hook, [&](const MouseHookEvent& e) { seen.push_back(e.button); });
    EXPECT_EQ(hook.emit(MouseHookAction::Down, MouseHookButton::Right), 1);
  }
  EXPECT_EQ(hook.emit(MouseHookAction::Down, MouseHookButton::Left), 0);
  EXPECT_EQ(seen, std::vector<MouseHookButton>{MouseHookButton::Right});
  EXPECT_EQ(hook.installed(), 0);
  EXPECT_EQ(hook.installs_total(), 1);
}

}  // namespace
}  // namespace quorix
