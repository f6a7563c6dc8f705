// The low-level mouse hook with buttons injected by SendInput: clicks, the side buttons that
// players bind to push-to-talk, the wheel, in order, and handlers that stop when removed.
#include "platform/windows/low_level_mouse_hook.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/windows/send_input.h"
#include "support/clock.h"
#include "tests/common/eventually.h"

namespace quorix {
namespace {

using test::eventually;

// Collects events under a mutex, since the hook may call the handler on another thread than the
// test's. handler() captures `this`, not a copy, so events land in the vector that events() reads;
// events() hands out a copy that later events can't change.
class Recorder {
 public:
  MouseHook::Handler handler() {
    return [this](const MouseHookEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    };
  }
  std::vector<MouseHookEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<MouseHookEvent> events_;
};

bool same(const MouseHookEvent& a, const MouseHookEvent& b) {
  return a.action == b.action && a.button == b.button && a.raw_button == b.raw_button;
}

// `data` names the side button for XDOWN and XUP, or carries the wheel's delta. A failed ASSERT
// here leaves only this helper: the test records the failure and goes on.
void send_mouse(DWORD flags, DWORD data = 0) {
  INPUT event{};
  event.type = INPUT_MOUSE;
  event.mi.dwFlags = flags;
  event.mi.mouseData = data;
  ASSERT_EQ(SendInput(1, &event, sizeof event), 1u);
}

TEST(MouseHookTest, SeesInjectedClicksSideButtonsAndTheWheelInOrder) {
  LowLevelMouseHook hook;
  Recorder recorder;
  ScopedMouseHook scoped(hook, recorder.handler());
  FakeClock clock;
  SendInputSyntheticInput input{clock};

  input.mouse_down(MouseButton::Left);
  input.mouse_up(MouseButton::Left);
  input.mouse_down(MouseButton::Right);
  input.mouse_up(MouseButton::Right);
  input.mouse_down(MouseButton::Middle);
  input.mouse_up(MouseButton::Middle);
  send_mouse(MOUSEEVENTF_XDOWN, XBUTTON1);
  send_mouse(MOUSEEVENTF_XUP, XBUTTON1);
  send_mouse(MOUSEEVENTF_XDOWN, XBUTTON2);
  send_mouse(MOUSEEVENTF_XUP, XBUTTON2);
  // mouseData is unsigned, so a notch of -120 travels as its two's complement, 0xFFFFFF88.
  send_mouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(-WHEEL_DELTA));
  send_mouse(MOUSEEVENTF_MOVE);  // moves are not reported

  using A = MouseHookAction;
  using B = MouseHookButton;
  // Raw numbers do not follow the order of sending: middle is 2 and right is 3, while the side
  // buttons are 8 and 9.
  const std::vector<MouseHookEvent> expected = {
      {A::Down, B::Left, 1},  {A::Up, B::Left, 1},     {A::Down, B::Right, 3},
      {A::Up, B::Right, 3},   {A::Down, B::Middle, 2}, {A::Up, B::Middle, 2},
      {A::Down, B::Back, 8},  {A::Up, B::Back, 8},     {A::Down, B::Forward, 9},
      {A::Up, B::Forward, 9}, {A::Wheel, B::Other, 4},
  };
  // Waits for at least 11 events, not exactly 11, so that a surplus one fails the size check below
  // at once instead of running into the deadline.
  ASSERT_TRUE(eventually([&] { return recorder.events().size() >= expected.size(); }))
      << recorder.events().size();
  const std::vector<MouseHookEvent> seen = recorder.events();
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(same(seen[i], expected[i]))
        << "event " << i << ": action " << static_cast<int>(seen[i].action) << " button "
        << static_cast<int>(seen[i].button) << " raw " << seen[i].raw_button;
  }
}

TEST(MouseHookTest, RemovedAndThrowingHandlersLeaveTheOthers) {
  std::string why;
  std::unique_ptr<MouseHook> hook = make_windows_mouse_hook(&why);
  ASSERT_NE(hook, nullptr) << why;
  Recorder removed;
  Recorder kept;
  MouseHook::HookId gone = hook->install(removed.handler());
  // Installed before `kept`, this handler throws on both events sent below; `kept` must still get
  // the two of them.
  hook->install([](const MouseHookEvent&) { throw std::runtime_error("gestionnaire en échec"); });
  hook->install(kept.handler());
  hook->remove(gone);
  // Removing an id that is gone or was never given does nothing here, whereas the keyboard hook's
  // remove_hotkey throws InputError for a removed one.
  hook->remove(gone);  // twice: ignored
  hook->remove(12345);

  send_mouse(MOUSEEVENTF_XDOWN, XBUTTON1);
  send_mouse(MOUSEEVENTF_XUP, XBUTTON1);
  ASSERT_TRUE(eventually([&] { return kept.events().size() == 2; }));
  // Every handler gets an event in the same call: the removed one would have had it by now.
  EXPECT_TRUE(removed.events().empty());
  EXPECT_TRUE(same(kept.events()[0], {MouseHookAction::Down, MouseHookButton::Back, 8}));
}

}  // namespace
}  // namespace quorix
