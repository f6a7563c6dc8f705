// The mouse hook on a private X server, with clicks sent by XTest from another client.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/input/x11_mouse_hook.h"
#include "platform/linux/input/xtest_input.h"
#include "support/clock.h"
#include "tests/platform_input/x11_test_fixture.h"

namespace quorix {
namespace {

using test::eventually;

// Every event a handler got, and the threads it ran on.
struct Seen {
  // The hook calls this on its own thread while the test thread polls count(), so both vectors
  // grow under one lock. They keep matching indexes: threads[i] is the thread that delivered
  // events[i].
  void operator()(const MouseHookEvent& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    threads.push_back(std::this_thread::get_id());
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  std::mutex mutex;
  std::vector<MouseHookEvent> events;
  std::vector<std::thread::id> threads;
};

class X11MouseHookTest : public test::XServerTest {
 protected:
  // A button the synthetic-input facility does not offer (wheel, side buttons).
  void raw_click(unsigned button) {
    Display* dpy = XOpenDisplay(display().c_str());
    ASSERT_NE(dpy, nullptr);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    // XSync sends the queued press and release and waits until the server has processed them.
    // Without it, clicks made through separate connections could reach the server in another order
    // than the test lists them.
    XSync(dpy, False);
    XCloseDisplay(dpy);
  }
  FakeClock clock_;
  // This is built with the fixture, before SetUp() runs; display() already works because
  // SetUpTestSuite() started the server first. clock_ is declared above so that it is constructed
  // before it is passed here.
  XTestInput input_{clock_, display()};
};

TEST_F(X11MouseHookTest, RightClickArrivesAsDownThenUpOnTheFacilityThread) {
  X11MouseHook hook(display());
  Seen seen;
  ScopedMouseHook installed(hook, [&](const MouseHookEvent& e) { seen(e); });
  input_.mouse_down(MouseButton::Right);
  input_.mouse_up(MouseButton::Right);
  // count() takes the mutex itself, so the polling has to end before the test locks it below:
  // std::mutex is not recursive. The assertion also ensures that events[0] and events[1] exist.
  ASSERT_TRUE(eventually([&] { return seen.count() == 2; }));
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.events[0].action, MouseHookAction::Down);
  EXPECT_EQ(seen.events[0].button, MouseHookButton::Right);
  EXPECT_EQ(seen.events[0].raw_button, 3);
  EXPECT_EQ(seen.events[1].action, MouseHookAction::Up);
  EXPECT_EQ(seen.events[1].button, MouseHookButton::Right);
  EXPECT_NE(seen.threads[0], std::this_thread::get_id());
}

TEST_F(X11MouseHookTest, EachButtonIsNamedAndTheWheelCountsOncePerNotch) {
  X11MouseHook hook(display());
  Seen seen;
  ScopedMouseHook installed(hook, [&](const MouseHookEvent& e) { seen(e); });
  input_.mouse_down(MouseButton::Left);
  input_.mouse_up(MouseButton::Left);
  input_.mouse_down(MouseButton::Middle);
  input_.mouse_up(MouseButton::Middle);
  raw_click(4);  // wheel up
  raw_click(8);  // back
  raw_click(9);  // forward
  // Nine events come from six clicks: two each for left, middle, back and forward, but one for the
  // wheel. raw_click(4) does send a press and a release, and only one of them may be reported.
  ASSERT_TRUE(eventually([&] { return seen.count() == 9; })) << seen.count();
  std::lock_guard lock(seen.mutex);
  using A = MouseHookAction;
  using B = MouseHookButton;
  const std::vector<std::pair<A, B>> expected = {
      {A::Down, B::Left}, {A::Up, B::Left},      {A::Down, B::Middle},
      {A::Up, B::Middle}, {A::Wheel, B::Other},  {A::Down, B::Back},
      {A::Up, B::Back},   {A::Down, B::Forward}, {A::Up, B::Forward}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen.events[i].action, expected[i].first) << i;
    EXPECT_EQ(seen.events[i].button, expected[i].second) << i;
  }
}

TEST_F(X11MouseHookTest, RemovedHandlerGetsNothingMoreWhileOthersGoOn) {
  X11MouseHook hook(display());
  Seen first, second;
  // This handler is installed by id so that it can be removed in mid-test, while the scoped one
  // stays until the test ends.
  auto first_id = hook.install([&](const MouseHookEvent& e) { first(e); });
  ScopedMouseHook other(hook, [&](const MouseHookEvent& e) { second(e); });
  input_.mouse_down(MouseButton::Left);
  ASSERT_TRUE(eventually([&] { return first.count() == 1 && second.count() == 1; }));
  hook.remove(first_id);
  hook.remove(first_id);  // a second removal is harmless
  input_.mouse_up(MouseButton::Left);
  // The wait on the second handler shows that the release was delivered. Without it, the check on
  // first could pass merely because the event had not arrived yet.
  ASSERT_TRUE(eventually([&] { return second.count() == 2; }));
  EXPECT_EQ(first.count(), 1u);
}

TEST_F(X11MouseHookTest, NoEventBeforeInstallAndAfterTheLastRemove) {
  X11MouseHook hook(display());
  input_.mouse_down(MouseButton::Right);
  input_.mouse_up(MouseButton::Right);
  Seen seen;
  {
    // The inner scope removes the only handler at its closing brace, so the left click after it
    // falls between two installations.
    ScopedMouseHook installed(hook, [&](const MouseHookEvent& e) { seen(e); });
    input_.mouse_down(MouseButton::Middle);
    input_.mouse_up(MouseButton::Middle);
    ASSERT_TRUE(eventually([&] { return seen.count() == 2; }));
  }
  input_.mouse_down(MouseButton::Left);
  input_.mouse_up(MouseButton::Left);
  // A fresh handler sees only its own clicks: the ones made while no handler was installed were
  // never selected.
  Seen later;
  ScopedMouseHook again(hook, [&](const MouseHookEvent& e) { later(e); });
  input_.mouse_down(MouseButton::Right);
  // One event is expected, the right press. Had the earlier left click been kept for the new
  // handler, the count would go past one.
  ASSERT_TRUE(eventually([&] { return later.count() == 1; }));
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.events.size(), 2u);
  EXPECT_EQ(seen.events[0].button, MouseHookButton::Middle);
  // The server is shared by the whole suite, so the button is released here rather than left down
  // for the next test.
  input_.mouse_up(MouseButton::Right);
}

TEST_F(X11MouseHookTest, MissingDisplayIsAnInputError) {
  // The constructor itself must fail when no server answers, without waiting for a first
  // install().
  EXPECT_THROW(X11MouseHook(":4999"), InputError);
}

}  // namespace
}  // namespace quorix
