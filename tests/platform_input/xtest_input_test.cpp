// Synthetic input through XTest, watched by a second client of a private X server.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/input/key_names.h"
#include "platform/linux/input/linux_synthetic_input.h"
#include "platform/linux/input/uinput_input.h"
#include "platform/linux/input/xtest_input.h"
#include "support/clock.h"
#include "tests/platform_input/x11_test_fixture.h"
#include "tests/platform_input/x_observer.h"

namespace quorix {
namespace {

using test::XObserver;

class XTestInputTest : public test::XServerTest {
 protected:
  // gtest builds a new fixture for each test, so sleeps() holds only the pauses of the running
  // test.
  FakeClock clock_;
};

TEST_F(XTestInputTest, KeyNamesPressAndReleaseTheirPositionInOrder) {
  XTestInput input(clock_, display());
  // The observer is created before the first key press because it records only what follows its
  // subscription.
  XObserver observer(display());
  input.key_down("ctrl");
  input.key_down("q");
  // An X keycode is the evdev code plus 8: left Control is 29 + 8 = 37 and Q is 16 + 8 = 24. The
  // state is read over another connection with no wait, so key_down() must not return before the
  // server has processed the press.
  EXPECT_TRUE(observer.keycode_down(37));  // left Control
  EXPECT_TRUE(observer.keycode_down(24));  // the Q position
  input.key_up("q");
  input.key_up("ctrl");
  EXPECT_FALSE(observer.keycode_down(24));
  // The keys come up in the reverse order of going down, and the list must match exactly: an extra
  // or repeated event would fail the comparison too.
  EXPECT_EQ(observer.wait_events(4),
            (std::vector<std::string>{"key 37 down", "key 24 down", "key 24 up", "key 37 up"}));
  // Each call is followed by the facility's pause.
  EXPECT_EQ(clock_.sleeps(), std::vector<double>(4, SyntheticInput::PAUSE_S));
}

TEST_F(XTestInputTest, UnknownNameFailsWithItsNameAndSendsNothing) {
  XTestInput input(clock_, display());
  // A try block is used instead of EXPECT_THROW because the message is examined as well: it must
  // quote the name that was refused.
  try {
    input.key_down("nosuchkey");
    FAIL() << "no error";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("« nosuchkey »"), std::string::npos) << error.what();
  }
  // A successful key call is followed by a pause, so an empty list shows that the call failed
  // before reaching that point.
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(XTestInputTest, MouseButtonsReachTheServer) {
  XTestInput input(clock_, display());
  XObserver observer(display());
  input.mouse_down(MouseButton::Right);
  input.mouse_up(MouseButton::Right);
  input.mouse_down(MouseButton::Middle);
  input.mouse_up(MouseButton::Middle);
  input.mouse_down(MouseButton::Left);
  input.mouse_up(MouseButton::Left);
  // X numbers the buttons 1 left, 2 middle and 3 right, so the order right, middle, left reads 3,
  // 2, 1.
  EXPECT_EQ(observer.wait_events(6),
            (std::vector<std::string>{"button 3 down", "button 3 up", "button 2 down",
                                      "button 2 up", "button 1 down", "button 1 up"}));
}

TEST_F(XTestInputTest, RawScanCode86IsTheIsoKey) {
  XTestInput input(clock_, display());
  LinuxScanCodeSender sender(input);
  XObserver observer(display());
  // The second argument tells a release from a press: false puts the key down, true lets it up.
  // Scan code 86 becomes X keycode 86 + 8 = 94.
  sender.send(86, false);
  EXPECT_TRUE(observer.keycode_down(94));
  sender.send(86, true);
  EXPECT_FALSE(observer.keycode_down(94));
  // The raw path has no pause of its own.
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(XTestInputTest, NamesArePositionsWhateverTheLayout) {
  XTestInput input(clock_, display());
  // The layout changes after the input object is built, so neither the layout at construction nor
  // the current one may influence where a name lands. Nothing needs restoring, as SetUp() sets
  // "us" again before the next test.
  server().set_layout("fr");
  XObserver observer(display());
  // On AZERTY the Q position is labelled A, the W position Z, the semicolon position M.
  struct Case {
    const char* name;
    int keycode;
    KeySym french_label;
  };
  // Each case pairs a fixed position with the label it has in the French layout. For example, "m"
  // presses keycode 58, where the French layout has the comma, while the French M sits at 47,
  // reached by the name ";".
  for (const Case& c : {Case{"q", 24, XK_a}, Case{"w", 25, XK_z}, Case{";", 47, XK_m},
                        Case{"a", 38, XK_q}, Case{"m", 58, XK_comma}}) {
    SCOPED_TRACE(c.name);
    input.key_down(c.name);
    EXPECT_TRUE(observer.keycode_down(c.keycode));
    EXPECT_EQ(observer.keysym_at(c.keycode), c.french_label);
    // Released within the loop, so that one key at a time is down and no modifier or earlier key
    // affects the next case.
    input.key_up(c.name);
  }
}

TEST_F(XTestInputTest, CharacterNamesOfTheTableGiveThatCharacterOnUsQwerty) {
  // The table is checked against the server's own US layout: every one-character name, and
  // the word names of the same keys, must sit where that character is.
  XObserver observer(display());
  int checked = 0;
  for (const std::string& name : all_key_names()) {
    if (name.size() != 1) continue;
    const int keycode = evdev_code_or_throw(name) + X_KEYCODE_OFFSET;
    // The cast works because keysyms of printable ASCII characters equal their character codes:
    // 'a' is 0x61 and so is XK_a. keysym_at() reads the first level, the one without Shift, so
    // letters are compared in lower case.
    EXPECT_EQ(observer.keysym_at(keycode), static_cast<KeySym>(name[0])) << "name " << name;
    ++checked;
  }
  // 26 letters, 10 digits and 11 punctuation keys make 47. The exact count keeps the loop from
  // passing with names lost from the table, or with none checked at all.
  EXPECT_EQ(checked, 26 + 10 + 11);
  struct Word {
    const char* name;
    KeySym keysym;
  };
  // Keypad keys are listed by their first level, which applies without Num Lock: num7 therefore
  // gives KP_Home, num0 KP_Insert and numdecimal KP_Delete. Left and right modifiers have keysyms
  // of their own, so a swapped pair such as shift and rshift would be noticed.
  for (const Word& w : {Word{"space", XK_space},
                        Word{"enter", XK_Return},
                        Word{"tab", XK_Tab},
                        Word{"backspace", XK_BackSpace},
                        Word{"esc", XK_Escape},
                        Word{"shift", XK_Shift_L},
                        Word{"rshift", XK_Shift_R},
                        Word{"ctrl", XK_Control_L},
                        Word{"rctrl", XK_Control_R},
                        Word{"alt", XK_Alt_L},
                        Word{"win", XK_Super_L},
                        Word{"insert", XK_Insert},
                        Word{"delete", XK_Delete},
                        Word{"home", XK_Home},
                        Word{"end", XK_End},
                        Word{"pageup", XK_Prior},
                        Word{"pagedown", XK_Next},
                        Word{"up", XK_Up},
                        Word{"down", XK_Down},
                        Word{"left", XK_Left},
                        Word{"right", XK_Right},
                        Word{"f1", XK_F1},
                        Word{"f12", XK_F12},
                        Word{"capslock", XK_Caps_Lock},
                        Word{"numlock", XK_Num_Lock},
                        Word{"scrolllock", XK_Scroll_Lock},
                        Word{"printscreen", XK_Print},
                        Word{"pause", XK_Pause},
                        Word{"menu", XK_Menu},
                        Word{"num7", XK_KP_Home},
                        Word{"num0", XK_KP_Insert},
                        Word{"numplus", XK_KP_Add},
                        Word{"numminus", XK_KP_Subtract},
                        Word{"nummultiply", XK_KP_Multiply},
                        Word{"numdivide", XK_KP_Divide},
                        Word{"numenter", XK_KP_Enter},
                        Word{"numdecimal", XK_KP_Delete},
                        Word{"minus", XK_minus},
                        Word{"slash", XK_slash},
                        Word{"iso102", XK_less}}) {
    EXPECT_EQ(observer.keysym_at(evdev_code_or_throw(w.name) + X_KEYCODE_OFFSET), w.keysym)
        << "name " << w.name;
  }
}

TEST_F(XTestInputTest, FactoryFallsBackToXTestOrGivesNothing) {
  // The fallback can be seen only where uinput is unavailable, so the test is skipped on other
  // machines instead of failing.
  if (UinputInput::device_writable()) GTEST_SKIP() << "uinput is writable here: chosen first";
  const char* old = std::getenv("DISPLAY");
  // The value is copied because a later setenv() may invalidate the pointer that getenv()
  // returned. Afterwards old serves only to tell whether the variable was set, which an empty
  // string could not show.
  std::string saved = old ? old : "";
  setenv("DISPLAY", display().c_str(), 1);
  auto chosen = make_synthetic_input(clock_);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->backend_name(), "XTest");
  // The first input object is destroyed before DISPLAY changes, so it ends while the server it was
  // made for is still the one named.
  chosen.reset();
  setenv("DISPLAY", ":4999", 1);  // no server there
  // With neither backend available the factory must return null, not throw, so callers have to
  // test the result.
  EXPECT_EQ(make_synthetic_input(clock_), nullptr);
  // The environment belongs to the whole process, so later tests would otherwise inherit the
  // unreachable display. A variable that was not set is removed, not set to an empty string.
  if (old)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
}  // namespace quorix
