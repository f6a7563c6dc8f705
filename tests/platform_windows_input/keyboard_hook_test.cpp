// The low-level keyboard hook with keys injected by SendInput: held keys by name and by scan
// code, hotkeys that fire once per press on the facility's thread and leave the key to the
// game (another program's hook still sees it).
#include "platform/windows/low_level_keyboard_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/windows/send_input.h"
#include "support/clock.h"
#include "tests/common/eventually.h"
#include "watcher_client.h"

namespace quorix {
namespace {

using test::eventually;

class KeyboardHookTest : public ::testing::Test {
 protected:
  void tap(const char* name) {
    input.key_down(name);
    input.key_up(name);
  }
  // Waits until a hotkey added last fires: every key sent before it has been through the hook.
  void drain() {
    std::atomic<int> fired{0};
    auto id = hook.add_hotkey("f24", [&] { ++fired; });
    tap("f24");
    ASSERT_TRUE(eventually([&] { return fired.load() == 1; }));
    hook.remove_hotkey(id);
  }

  FakeClock clock;
  SendInputSyntheticInput input{clock};
  LowLevelKeyboardHook hook;
};

struct HeldCase {
  const char* sent;   // by position
  const char* asked;  // by the active layout's name
  int scan_code;      // 0: an extended key, not asked by scan code
};

TEST_F(KeyboardHookTest, KeysDownBeforeTheHookStartsCountAsHeld) {
  // The push-to-talk key held through the program's start.
  input.key_down("g");
  input.key_down("7");
  // Both went through the system before the second hook exists.
  ASSERT_TRUE(eventually([&] { return hook.is_pressed("g") && hook.is_pressed("7"); }));
  {
    LowLevelKeyboardHook later;
    EXPECT_TRUE(later.is_scan_code_pressed(0x22));
    EXPECT_TRUE(later.is_pressed("g"));
    EXPECT_TRUE(later.is_pressed("7"));
    EXPECT_FALSE(later.is_pressed("h"));
    EXPECT_FALSE(later.is_pressed("playpause"));  // E0 22, g's scan code with the prefix
    input.key_up("g");
    input.key_up("7");
    EXPECT_TRUE(eventually([&] { return !later.is_pressed("g") && !later.is_pressed("7"); }));
  }
}

TEST_F(KeyboardHookTest, HeldKeysFollowPressesByNameAndScanCode) {
  // The test systems have the US layout: "q" is the key at the position of q.
  const HeldCase cases[] = {
      {"q", "q", 0x10},
      {"q", "Q", 0x10},
      {"5", "5", 0x06},
      {"space", "space", 0x39},
      {"f9", "f9", 0x43},
      {"iso102", "iso102", 86},
      {"lctrl", "ctrl", 0x1D},
      {"rctrl", "ctrl", 0},
      {"rctrl", "rctrl", 0},
      {"rshift", "shift", 0x36},
      {"ralt", "altgr", 0},
      {"lwin", "win", 0},
      {"numenter", "numenter", 0},
      {"up", "up", 0},
      {"numdivide", "numdivide", 0},
  };
  for (const HeldCase& held : cases) {
    SCOPED_TRACE(std::string(held.sent) + " asked as " + held.asked);
    ASSERT_FALSE(hook.is_pressed(held.asked));
    input.key_down(held.sent);
    EXPECT_TRUE(eventually([&] { return hook.is_pressed(held.asked); }));
    if (held.scan_code != 0) {
      EXPECT_TRUE(hook.is_scan_code_pressed(held.scan_code));
    }
    input.key_up(held.sent);
    EXPECT_TRUE(eventually([&] { return !hook.is_pressed(held.asked); }));
    if (held.scan_code != 0) {
      EXPECT_FALSE(hook.is_scan_code_pressed(held.scan_code));
    }
  }
  // The extended key is not its plain twin: right Ctrl held is not left Ctrl.
  input.key_down("rctrl");
  ASSERT_TRUE(eventually([&] { return hook.is_pressed("rctrl"); }));
  EXPECT_FALSE(hook.is_pressed("lctrl"));
  EXPECT_FALSE(hook.is_scan_code_pressed(0x1D));
  input.key_up("rctrl");
  EXPECT_TRUE(eventually([&] { return !hook.is_pressed("ctrl"); }));
}

TEST_F(KeyboardHookTest, HotkeyFiresOncePerPressWithExactlyItsModifiersOnTheHookThread) {
  test::KeyWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<int> fired{0};
  std::mutex mutex;
  std::thread::id callback_thread;
  hook.add_hotkey("Ctrl + Shift + F9", [&] {
    std::lock_guard lock(mutex);
    callback_thread = std::this_thread::get_id();
    ++fired;
  });

  input.key_down("rctrl");
  input.key_down("lshift");
  input.key_down("f9");
  input.key_down("f9");  // the key's repeat while held
  input.key_up("f9");
  ASSERT_TRUE(eventually([&] { return fired.load() == 1; }));
  tap("f9");  // modifiers still held: a second press
  ASSERT_TRUE(eventually([&] { return fired.load() == 2; }));
  input.key_up("lshift");
  tap("f9");  // only Ctrl
  input.key_down("lalt");
  input.key_down("lshift");
  tap("f9");  // one modifier too many
  input.key_up("lshift");
  input.key_up("lalt");
  input.key_up("rctrl");
  tap("f9");  // none
  drain();
  EXPECT_EQ(fired.load(), 2);
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(callback_thread, std::this_thread::get_id());
  }
  // The game keeps the key: another program's hook saw every press of F9, the repeat
  // included.
  long last = -1;
  for (int press = 0; press < 6; ++press) {
    last = watcher.wait_for("key down sc=43 ext=0 inj=1 vk=78", last + 1);
    ASSERT_GE(last, 0) << "press " << press;
  }
}

TEST_F(KeyboardHookTest, CallbacksMayCallTheFacilityAndRemovedHotkeysStayQuiet) {
  std::atomic<int> self_removing{0};
  std::atomic<int> removed{0};
  std::atomic<bool> held_seen{false};
  KeyboardHook::HotkeyId self = 0;
  self = hook.add_hotkey("alt+n", [&] {
    held_seen = hook.is_pressed("alt");
    ++self_removing;
    hook.remove_hotkey(self);
  });
  auto gone = hook.add_hotkey("f8", [&] { ++removed; });
  hook.remove_hotkey(gone);
  EXPECT_THROW(hook.remove_hotkey(gone), InputError);

  // Callbacks run on the facility's thread, after the hook has passed the key on: Alt stays
  // down until the first one has run, and the second N comes only once it has removed itself.
  input.key_down("lalt");
  tap("n");
  ASSERT_TRUE(eventually([&] { return self_removing.load() == 1; }));
  tap("n");
  input.key_up("lalt");
  tap("f8");
  drain();
  EXPECT_EQ(self_removing.load(), 1);
  EXPECT_TRUE(held_seen.load());
  EXPECT_EQ(removed.load(), 0);
}

TEST_F(KeyboardHookTest, ThrowingCallbackLeavesTheOthersWorking) {
  std::atomic<int> fired{0};
  hook.add_hotkey("f7", [&] {
    ++fired;
    throw std::runtime_error("action en échec");
  });
  tap("f7");
  tap("f7");
  ASSERT_TRUE(eventually([&] { return fired.load() == 2; }));
  drain();
}

TEST_F(KeyboardHookTest, ASlowCallbackNeverKeepsTheHookWaiting) {
  // The system drops a low-level hook that answers too slowly: a callback that takes its time
  // (here until released) must not stop the held keys.
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::atomic<bool> entered{false};
  hook.add_hotkey("f5", [&] {
    entered = true;
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return released; });
  });
  auto release = [&] {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  };
  tap("f5");
  EXPECT_TRUE(eventually([&] { return entered.load(); }));
  input.key_down("f4");
  EXPECT_TRUE(eventually([&] { return hook.is_pressed("f4"); }));
  input.key_up("f4");
  EXPECT_TRUE(eventually([&] { return !hook.is_pressed("f4"); }));
  release();
  drain();
}

TEST_F(KeyboardHookTest, UnknownNamesAndBadHotkeysAreRefused) {
  struct Refused {
    const char* name;
    const char* said;
  };
  const Refused names[] = {
      {"nosuchkey", "touche inconnue « nosuchkey »"},
      {"\xE2\x98\x83", "n'existe pas dans la disposition du clavier active"},  // a snowman
  };
  for (const Refused& refused : names) {
    SCOPED_TRACE(refused.name);
    for (bool as_hotkey : {false, true}) {
      try {
        if (as_hotkey) {
          hook.add_hotkey(std::string("ctrl+") + refused.name, [] {});
        } else {
          hook.is_pressed(refused.name);
        }
        ADD_FAILURE() << "no error";
      } catch (const InputError& error) {
        EXPECT_NE(std::string(error.what()).find(refused.said), std::string::npos) << error.what();
      }
    }
  }
  EXPECT_THROW(hook.add_hotkey("ctrl+", [] {}), InputError);
  EXPECT_THROW(hook.add_hotkey("f1", nullptr), InputError);
  EXPECT_THROW(hook.is_scan_code_pressed(256), InputError);
}

TEST(KeyboardHookFactory, GivesAWorkingHook) {
  std::string why = "not set";
  std::unique_ptr<KeyboardHook> hook = make_windows_keyboard_hook(&why);
  ASSERT_NE(hook, nullptr) << why;
  EXPECT_EQ(why, "not set");
  FakeClock clock;
  SendInputSyntheticInput input{clock};
  input.key_down("f6");
  EXPECT_TRUE(eventually([&] { return hook->is_pressed("f6"); }));
  input.key_up("f6");
  EXPECT_TRUE(eventually([&] { return !hook->is_pressed("f6"); }));
}

}  // namespace
}  // namespace quorix
