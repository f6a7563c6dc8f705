// The keyboard hook on a private X server, driven by XTest presses from another client.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/linux/input/key_names.h"
#include "platform/linux/input/x11_keyboard_hook.h"
#include "platform/linux/input/xtest_input.h"
#include "support/clock.h"
#include "support/event.h"
#include "tests/platform_input/x11_test_fixture.h"

namespace quorix {
namespace {

using test::eventually;

class X11KeyboardHookTest : public test::XServerTest {
 protected:
  void tap(std::initializer_list<const char*> names) {
    for (const char* name : names) keys_.key_down(name);
    for (auto it = std::rbegin(names); it != std::rend(names); ++it) keys_.key_up(*it);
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

TEST_F(X11KeyboardHookTest, IsPressedFollowsTheServerByNameAndScanCode) {
  X11KeyboardHook hook(display());
  EXPECT_FALSE(hook.is_pressed("ctrl"));
  keys_.key_down("rctrl");
  EXPECT_TRUE(hook.is_pressed("ctrl"));  // either side
  EXPECT_TRUE(hook.is_pressed("rctrl"));
  EXPECT_FALSE(hook.is_pressed("lctrl"));
  keys_.key_up("rctrl");
  keys_.key_down("f9");
  EXPECT_TRUE(hook.is_pressed("f9"));
  EXPECT_TRUE(hook.is_pressed("F9"));
  EXPECT_FALSE(hook.is_pressed("f10"));
  keys_.key_up("f9");
  EXPECT_FALSE(hook.is_pressed("f9"));
  keys_.key_down("iso102");
  EXPECT_TRUE(hook.is_scan_code_pressed(86));
  EXPECT_TRUE(hook.is_pressed("<"));  // its character on the US layout of a 105-key keyboard
  keys_.key_up("iso102");
  EXPECT_FALSE(hook.is_scan_code_pressed(86));
}

TEST_F(X11KeyboardHookTest, EveryNameOfTheTableIsKnownAndSeenPressed) {
  // Names of positions and names of the hook agree on the US layout, apart from the keys that
  // this layout gives other symbols.
  const std::set<std::string> layout_differs = {
      "f13",   "f14",    "f15",   "f16",   "f17",    "f18",  "f19",
      "f20",   "f21",    "f22",   "f23",   "f24",    "ralt", "right alt",
      "altgr", "alt gr", "break", "sysrq", "iso102", "stop", "mediastop"};
  X11KeyboardHook hook(display());
  for (const std::string& name : all_key_names()) {
    if (layout_differs.count(name) != 0) continue;
    SCOPED_TRACE(name);
    keys_.key_down(name);
    bool pressed = false;
    EXPECT_NO_THROW(pressed = hook.is_pressed(name));
    EXPECT_TRUE(pressed);
    keys_.key_up(name);
  }
}

TEST_F(X11KeyboardHookTest, NamesAreCharactersOfTheActiveLayout) {
  X11KeyboardHook hook(display());
  keys_.key_down("q");  // the Q position
  EXPECT_TRUE(hook.is_pressed("q"));
  EXPECT_FALSE(hook.is_pressed("a"));
  server().set_layout("fr");
  // The change is taken in at the next question: on AZERTY that key is labelled A.
  EXPECT_TRUE(hook.is_pressed("a"));
  EXPECT_FALSE(hook.is_pressed("q"));
  keys_.key_up("q");
  keys_.key_down("m");  // labelled "," on AZERTY
  EXPECT_TRUE(hook.is_pressed(","));
  keys_.key_up("m");
  keys_.key_down("/");  // labelled "!" on AZERTY
  EXPECT_TRUE(hook.is_pressed("!"));
  keys_.key_up("/");
  server().set_layout("us");
  keys_.key_down("q");
  EXPECT_TRUE(hook.is_pressed("q"));
  keys_.key_up("q");
}

TEST_F(X11KeyboardHookTest, UnknownNamesAndBadHotkeysFailWithAClearText) {
  X11KeyboardHook hook(display());
  struct Case {
    std::function<void()> work;
    const char* expected;
  };
  const Case cases[] = {
      {[&] { hook.is_pressed("nosuchkey"); }, "touche inconnue « nosuchkey »"},
      {[&] { hook.is_pressed("é"); }, "n'existe pas dans la disposition du clavier active"},
      {[&] { hook.is_pressed(""); }, "nom de touche vide"},
      {[&] { hook.is_scan_code_pressed(0); }, "hors limites"},
      {[&] { hook.add_hotkey("ctrl+nosuchkey", [] {}); }, "touche inconnue « nosuchkey »"},
      {[&] { hook.add_hotkey("foo+f1", [] {}); }, "« foo » n'est pas un modificateur"},
      {[&] { hook.add_hotkey("ctrl++f1", [] {}); }, "élément vide"},
      {[&] { hook.add_hotkey("  ", [] {}); }, "raccourci vide"},
      {[&] { hook.add_hotkey("f1", nullptr); }, "sans action"},
      {[&] { hook.remove_hotkey(12345); }, "raccourci inconnu"},
  };
  for (const Case& c : cases) {
    std::string text = error_of(c.work);
    EXPECT_NE(text.find(c.expected), std::string::npos) << "got: " << text;
  }
}

TEST_F(X11KeyboardHookTest, HotkeyRunsOnTheFacilityThreadOncePerPress) {
  X11KeyboardHook hook(display());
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

TEST_F(X11KeyboardHookTest, RemovedHotkeyNoLongerRunsAndOthersStay) {
  X11KeyboardHook hook(display());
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

TEST_F(X11KeyboardHookTest, CallbackMayUseTheFacility) {
  // Declared before the hook, whose thread sets it: the hook's thread ends first.
  std::atomic<int> held_seen{-1};
  Event done;
  X11KeyboardHook hook(display());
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

TEST_F(X11KeyboardHookTest, HotkeyHeldByAnotherProgramIsRefusedAndLeavesNothing) {
  X11KeyboardHook other_program(display());
  X11KeyboardHook hook(display());
  auto other_id = other_program.add_hotkey("shift+alt+f8", [] {});
  std::string text = error_of([&] { hook.add_hotkey("shift+alt+f8", [] {}); });
  EXPECT_NE(text.find("« shift+alt+f8 » est déjà pris par une autre application"),
            std::string::npos)
      << text;
  // The refused attempt kept no partial grab: once the other program lets go, a third one gets
  // every variant of the combination.
  other_program.remove_hotkey(other_id);
  X11KeyboardHook third(display());
  std::atomic<int> runs{0};
  EXPECT_NO_THROW(third.add_hotkey("shift+alt+f8", [&] { ++runs; }));
  tap({"shift", "alt", "f8"});
  EXPECT_TRUE(eventually([&] { return runs.load() == 1; }));
}

TEST_F(X11KeyboardHookTest, SameHotkeyTwiceInOneFacilityRunsBothUntilEachIsRemoved) {
  X11KeyboardHook hook(display());
  std::atomic<int> a{0}, b{0};
  auto id_a = hook.add_hotkey("win+f3", [&] { ++a; });
  hook.add_hotkey("super+F3", [&] { ++b; });
  tap({"win", "f3"});
  ASSERT_TRUE(eventually([&] { return a.load() == 1 && b.load() == 1; }));
  hook.remove_hotkey(id_a);
  tap({"win", "f3"});  // still grabbed for the second registration
  ASSERT_TRUE(eventually([&] { return b.load() == 2; }));
  EXPECT_EQ(a.load(), 1);
}

}  // namespace
}  // namespace quorix
