// The keyboard hook on a private X server, driven by XTest presses from another client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/linux/input/key_names.h"
#include "platform/linux/input/x11_keyboard_hook.h"
#include "platform/linux/input/xtest_input.h"
#include "platform/platform_texts.h"
#include "support/clock.h"
#include "support/event.h"
#include "tests/platform_input/x11_test_fixture.h"

// After the test framework, whose names Xlib's macros (None) would clash with.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quorix {
namespace {

using test::eventually;

using HeldKeys = X11KeyboardHook::HeldKeys;

// Every test runs with the held keys followed from raw events and with the server asked each
// time: both must agree on what is down and what a name means.
class X11KeyboardHookTest : public test::XServerTest,
                            public ::testing::WithParamInterface<HeldKeys> {
 protected:
  void tap(std::initializer_list<const char*> names) {
    for (const char* name : names) keys_.key_down(name);
    for (auto it = std::rbegin(names); it != std::rend(names); ++it) keys_.key_up(*it);
  }
  std::unique_ptr<X11KeyboardHook> make_hook() {
    return std::make_unique<X11KeyboardHook>(display(), GetParam());
  }

  FakeClock clock_;
  XTestInput keys_{clock_, display()};
};

std::string error_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const InputError& error) {
    return error.what();
  }
  return "";
}

// Whether the hook comes to see `name` as pressed (or released); a name it refuses counts as
// neither. A followed state lags the server by the time its event takes to arrive.
bool comes_to(KeyboardHook& hook, std::string_view name, bool pressed) {
  return eventually([&] {
    try {
      return hook.is_pressed(name) == pressed;
    } catch (const InputError&) {
      return false;
    }
  });
}

// Another program on the server: a window of its own that has the focus (the game), and the
// means to grab a key combination for itself.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_ == nullptr) throw std::runtime_error("no second X connection");
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(dpy_, window_, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XMapWindow(dpy_, window_);
    for (XEvent event;;) {
      XNextEvent(dpy_, &event);
      if (event.type == MapNotify) break;
    }
    XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  ~OtherClient() { XCloseDisplay(dpy_); }
  void grab(KeySym keysym, unsigned modifiers) {
    XGrabKey(dpy_, XKeysymToKeycode(dpy_, keysym), modifiers, DefaultRootWindow(dpy_), True,
             GrabModeAsync, GrabModeAsync);
    XSync(dpy_, False);
  }
  // The keysyms of the key presses the window has received so far.
  std::vector<KeySym> presses() {
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent event;
      XNextEvent(dpy_, &event);
      if (event.type == KeyPress) presses_.push_back(XLookupKeysym(&event.xkey, 0));
    }
    return presses_;
  }

 private:
  Display* dpy_ = nullptr;
  Window window_ = 0;
  std::vector<KeySym> presses_;
};

bool holds(const std::vector<KeySym>& keys, KeySym wanted) {
  return std::find(keys.begin(), keys.end(), wanted) != keys.end();
}

TEST_P(X11KeyboardHookTest, IsPressedFollowsTheServerByNameAndScanCode) {
  auto hook = make_hook();
  EXPECT_FALSE(hook->is_pressed("ctrl"));
  keys_.key_down("rctrl");
  ASSERT_TRUE(comes_to(*hook, "ctrl", true));  // either side
  EXPECT_TRUE(hook->is_pressed("rctrl"));
  EXPECT_FALSE(hook->is_pressed("lctrl"));
  keys_.key_up("rctrl");
  keys_.key_down("f9");
  ASSERT_TRUE(comes_to(*hook, "f9", true));
  // Events come in order: the release before this press has been seen too.
  EXPECT_FALSE(hook->is_pressed("ctrl"));
  EXPECT_TRUE(hook->is_pressed("F9"));
  EXPECT_FALSE(hook->is_pressed("f10"));
  keys_.key_up("f9");
  EXPECT_TRUE(comes_to(*hook, "f9", false));
  keys_.key_down("iso102");
  ASSERT_TRUE(eventually([&] { return hook->is_scan_code_pressed(86); }));
  EXPECT_TRUE(hook->is_pressed("<"));  // its character on the US layout of a 105-key keyboard
  keys_.key_up("iso102");
  EXPECT_TRUE(eventually([&] { return !hook->is_scan_code_pressed(86); }));
}

TEST_P(X11KeyboardHookTest, KeysHeldBeforeTheFacilityStartsAreSeenAtOnce) {
  keys_.key_down("f5");
  keys_.key_down("lshift");
  auto hook = make_hook();
  EXPECT_TRUE(hook->is_pressed("f5"));
  EXPECT_TRUE(hook->is_scan_code_pressed(42));  // left Shift
  EXPECT_FALSE(hook->is_pressed("f6"));
  keys_.key_up("lshift");
  keys_.key_up("f5");
  EXPECT_TRUE(comes_to(*hook, "f5", false));
  EXPECT_TRUE(comes_to(*hook, "shift", false));
}

TEST_P(X11KeyboardHookTest, HeldStateFollowsRepeatedPressesAndGrabbedKeys) {
  auto hook = make_hook();
  // Keys that a grab of another program sends to one client only are still seen.
  OtherClient other_program(display());
  other_program.grab(XK_F4, 0);
  std::atomic<int> runs{0};
  hook->add_hotkey("ctrl+f6", [&] { ++runs; });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    keys_.key_down("ctrl");
    keys_.key_down("f6");
    ASSERT_TRUE(comes_to(*hook, "f6", true));
    EXPECT_TRUE(hook->is_pressed("ctrl"));
    keys_.key_up("f6");
    keys_.key_up("ctrl");
    ASSERT_TRUE(comes_to(*hook, "ctrl", false));
    EXPECT_FALSE(hook->is_pressed("f6"));
    keys_.key_down("f4");
    ASSERT_TRUE(comes_to(*hook, "f4", true));
    keys_.key_up("f4");
    ASSERT_TRUE(comes_to(*hook, "f4", false));
  }
  EXPECT_TRUE(eventually([&] { return runs.load() == 3; }));
  // Many changes in a row end in the state of the last one.
  for (int i = 0; i < 50; ++i) tap({"f8"});
  keys_.key_down("f8");
  keys_.key_down("f7");
  ASSERT_TRUE(comes_to(*hook, "f7", true));
  EXPECT_TRUE(hook->is_pressed("f8"));
  keys_.key_up("f8");
  keys_.key_up("f7");
  ASSERT_TRUE(comes_to(*hook, "f7", false));
  EXPECT_FALSE(hook->is_pressed("f8"));
}

TEST_P(X11KeyboardHookTest, EveryNameOfTheTableIsKnownAndSeenPressed) {
  // Names of positions and names of the hook agree on the US layout, apart from the keys that
  // this layout gives other symbols.
  const std::set<std::string> layout_differs = {
      "f13",   "f14",    "f15",   "f16",   "f17",    "f18",  "f19",
      "f20",   "f21",    "f22",   "f23",   "f24",    "ralt", "right alt",
      "altgr", "alt gr", "break", "sysrq", "iso102", "stop", "mediastop"};
  auto hook = make_hook();
  for (const std::string& name : all_key_names()) {
    if (layout_differs.count(name) != 0) continue;
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(hook->is_pressed(name));
    keys_.key_down(name);
    EXPECT_TRUE(comes_to(*hook, name, true));
    keys_.key_up(name);
    EXPECT_TRUE(comes_to(*hook, name, false));
  }
}

TEST_P(X11KeyboardHookTest, NamesAreCharactersOfTheActiveLayout) {
  auto hook = make_hook();
  keys_.key_down("q");  // the Q position
  ASSERT_TRUE(comes_to(*hook, "q", true));
  EXPECT_FALSE(hook->is_pressed("a"));
  server().set_layout("fr");
  // On AZERTY that key is labelled A: what the names mean changes with the layout, although
  // they were asked before it changed.
  ASSERT_TRUE(comes_to(*hook, "a", true));
  EXPECT_FALSE(hook->is_pressed("q"));
  keys_.key_up("q");
  keys_.key_down("m");  // labelled "," on AZERTY
  EXPECT_TRUE(comes_to(*hook, ",", true));
  keys_.key_up("m");
  keys_.key_down("/");  // labelled "!" on AZERTY
  EXPECT_TRUE(comes_to(*hook, "!", true));
  keys_.key_up("/");
  server().set_layout("us");
  keys_.key_down("q");
  EXPECT_TRUE(comes_to(*hook, "q", true));
  EXPECT_FALSE(hook->is_pressed("a"));
  keys_.key_up("q");
}

TEST_P(X11KeyboardHookTest, ANameMissingFromOneLayoutIsFoundAfterASwitch) {
  auto hook = make_hook();
  const std::string missing = error_of([&] { hook->is_pressed("é"); });
  EXPECT_NE(missing.find("n'existe pas dans la disposition du clavier active"), std::string::npos)
      << missing;
  EXPECT_EQ(error_of([&] { hook->is_pressed("é"); }), missing);  // asked again: the same
  server().set_layout("fr");
  keys_.key_down("2");  // é on AZERTY
  EXPECT_TRUE(comes_to(*hook, "é", true));
  keys_.key_up("2");
  EXPECT_TRUE(comes_to(*hook, "é", false));
  server().set_layout("us");
  EXPECT_TRUE(eventually([&] { return error_of([&] { hook->is_pressed("é"); }) == missing; }));
}

TEST_P(X11KeyboardHookTest, UnknownNamesAndBadHotkeysFailWithAClearText) {
  auto owned = make_hook();
  X11KeyboardHook& hook = *owned;
  struct Case {
    std::function<void()> work;
    const char* expected;
  };
  const Case cases[] = {
      {[&] { hook.is_pressed("nosuchkey"); }, "touche inconnue « nosuchkey »"},
      {[&] { hook.is_pressed("é"); }, "n'existe pas dans la disposition du clavier active"},
      {[&] { hook.is_pressed(""); }, KEY_NAME_EMPTY_TEXT},
      {[&] { hook.is_scan_code_pressed(0); }, "hors limites"},
      {[&] { hook.add_hotkey("ctrl+nosuchkey", [] {}); }, "touche inconnue « nosuchkey »"},
      {[&] { hook.add_hotkey("foo+f1", [] {}); }, "« foo » n'est pas un modificateur"},
      {[&] { hook.add_hotkey("ctrl++f1", [] {}); }, "élément vide"},
      {[&] { hook.add_hotkey("  ", [] {}); }, HOTKEY_EMPTY_TEXT},
      {[&] { hook.add_hotkey("f1", nullptr); }, "sans action"},
      {[&] { hook.remove_hotkey(12345); }, "raccourci inconnu"},
  };
  for (const Case& c : cases) {
    std::string text = error_of(c.work);
    EXPECT_NE(text.find(c.expected), std::string::npos) << "got: " << text;
  }
}

TEST_P(X11KeyboardHookTest, HotkeyRunsOnTheFacilityThreadOncePerPress) {
  auto owned = make_hook();
  X11KeyboardHook& hook = *owned;
  std::atomic<int> cycles{0}, sentinel{0};
  std::atomic<std::thread::id> callback_thread{};
  hook.add_hotkey("ctrl+shift+f1", [&] {
    callback_thread = std::this_thread::get_id();
    ++cycles;
  });
  hook.add_hotkey("ctrl+f2", [&] { ++sentinel; });

  tap({"ctrl", "shift", "f1"});
  ASSERT_TRUE(eventually([&] { return cycles.load() == 1; }));
  EXPECT_NE(callback_thread.load(), std::this_thread::get_id());

  // Other modifiers do not match; events are handled in order, so once the sentinel has run the
  // presses before it have been seen.
  tap({"ctrl", "f1"});
  tap({"shift", "f1"});
  tap({"ctrl", "alt", "shift", "f1"});
  tap({"ctrl", "f2"});
  ASSERT_TRUE(eventually([&] { return sentinel.load() == 1; }));
  EXPECT_EQ(cycles.load(), 1);

  // CapsLock and NumLock on: still the same hotkey.
  tap({"capslock"});
  tap({"numlock"});
  tap({"ctrl", "shift", "f1"});
  ASSERT_TRUE(eventually([&] { return cycles.load() == 2; }));
  tap({"capslock"});
  tap({"numlock"});
}

TEST_P(X11KeyboardHookTest, RemovedHotkeyNoLongerRunsAndOthersStay) {
  auto owned = make_hook();
  X11KeyboardHook& hook = *owned;
  std::atomic<int> first{0}, second{0};
  auto id = hook.add_hotkey("alt+n", [&] { ++first; });
  hook.add_hotkey("alt+b", [&] { ++second; });
  tap({"alt", "n"});
  ASSERT_TRUE(eventually([&] { return first.load() == 1; }));
  hook.remove_hotkey(id);
  EXPECT_THROW(hook.remove_hotkey(id), InputError);
  tap({"alt", "n"});
  tap({"alt", "b"});
  ASSERT_TRUE(eventually([&] { return second.load() == 1; }));
  EXPECT_EQ(first.load(), 1);
}

TEST_P(X11KeyboardHookTest, CallbackMayUseTheFacility) {
  // Declared before the hook, whose thread sets it: the hook's thread ends first.
  std::atomic<int> held_seen{-1};
  Event done;
  auto owned = make_hook();
  X11KeyboardHook& hook = *owned;
  KeyboardHook::HotkeyId id = 0;
  id = hook.add_hotkey("f7", [&] {
    held_seen = hook.is_pressed("f7") ? 1 : 0;
    hook.remove_hotkey(id);
    done.set();
  });
  keys_.key_down("f7");
  ASSERT_TRUE(done.wait_for_s(10));
  keys_.key_up("f7");
  EXPECT_EQ(held_seen.load(), 1);
}

// The game keeps its keys: the profile-cycle hotkey is seen by the facility, and the focused
// window still gets the combination.
TEST_P(X11KeyboardHookTest, AHotkeyIsObservedNotTakenFromTheFocusedWindow) {
  OtherClient game(display());
  auto hook = make_hook();
  std::atomic<int> runs{0};
  hook->add_hotkey("ctrl+f9", [&] { ++runs; });
  tap({"ctrl", "f9"});
  ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
  EXPECT_TRUE(eventually([&] { return holds(game.presses(), XK_F9); }));
}

// A combination another program holds (a grab) still works here, and is no error.
TEST_P(X11KeyboardHookTest, AHotkeyAnotherProgramGrabsStillWorks) {
  OtherClient other(display());
  other.grab(XK_F8, ShiftMask | Mod1Mask);
  auto hook = make_hook();
  std::atomic<int> runs{0};
  EXPECT_NO_THROW(hook->add_hotkey("shift+alt+f8", [&] { ++runs; }));
  tap({"shift", "alt", "f8"});
  EXPECT_TRUE(eventually([&] { return runs.load() == 1; }));
  // Held keys and the key itself do not count twice: holding f8 down runs it once.
  keys_.key_down("shift");
  keys_.key_down("alt");
  keys_.key_down("f8");
  keys_.key_down("f8");
  keys_.key_up("f8");
  keys_.key_up("alt");
  keys_.key_up("shift");
  tap({"alt", "f8"});  // other modifiers: not this hotkey
  tap({"shift", "alt", "f8"});
  EXPECT_TRUE(eventually([&] { return runs.load() == 3; }));
  EXPECT_EQ(runs.load(), 3);
}

TEST_P(X11KeyboardHookTest, SameHotkeyTwiceInOneFacilityRunsBothUntilEachIsRemoved) {
  auto owned = make_hook();
  X11KeyboardHook& hook = *owned;
  std::atomic<int> a{0}, b{0};
  auto id_a = hook.add_hotkey("win+f3", [&] { ++a; });
  hook.add_hotkey("super+F3", [&] { ++b; });
  tap({"win", "f3"});
  ASSERT_TRUE(eventually([&] { return a.load() == 1 && b.load() == 1; }));
  hook.remove_hotkey(id_a);
  tap({"win", "f3"});  // still registered for the second one
  ASSERT_TRUE(eventually([&] { return b.load() == 2; }));
  EXPECT_EQ(a.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(HeldKeys, X11KeyboardHookTest,
                         ::testing::Values(HeldKeys::follow_events, HeldKeys::ask_server),
                         [](const ::testing::TestParamInfo<HeldKeys>& info) {
                           return info.param == HeldKeys::follow_events ? "Followed" : "Asked";
                         });

}  // namespace
}  // namespace quorix
