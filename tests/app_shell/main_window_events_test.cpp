/*
 * Feeds window events to the main window's handlers and checks what they ask of a fake window and
 * what they save. A loaded event runs the start-up work, shows the window and schedules a check
 * after 0.3 s. A mismatch with the saved geometry leads to a restore, 0.15 s later to a resize and
 * move, and after another 0.2 s restoring ends. Moves and resizes that arrive while restoring are
 * not saved, so tests run the timers before they expect a save. The last two tests cover the
 * delayed-call types on their own.
 */
#include "app/main_window_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/app_shell/fake_desktop.h"
#include "tests/common/eventually.h"

namespace quorix::test {
namespace {

using Ops = std::vector<std::string>;

// One main window with its handlers, a manual timer, recorded saves.
struct Harness {
  // The callbacks capture this and the setup points at members, so a Harness must stay where it
  // was built. The shown geometry is what the fake window reports, separate from the saved one in
  // config; nullopt makes it unreadable.
  explicit Harness(WindowConfig config, std::optional<WindowGeometry> shown,
                   FakeMonitors monitors_in = FakeMonitors{})
      : monitors(std::move(monitors_in)), window(std::make_shared<FakeWindow>(shown)) {
    MainWindowSetup setup;
    setup.config = config;
    setup.on_loaded_extra = [this] {
      ++extra_runs;
      shown_before_extra = !window->operations().empty();
    };
    setup.close_overlay = [this] { ++overlay_closes; };
    setup.tray_state = &tray;
    setup.save = [this](const Json& w, const Json& h, const Json& x, const Json& y) {
      saves.push_back(Json::array({w, h, x, y}));
    };
    setup.monitors = &monitors;
    setup.timers = &timers;
    handlers = MainWindowHandlers::create(std::move(setup));
    // The handlers take no share in owning the window: it expires once the harness drops its
    // pointer.
    handlers->attach(window);
    events = handlers->events();
  }

  FakeMonitors monitors;
  std::shared_ptr<FakeWindow> window;
  ManualDelayedCalls timers;
  TrayState tray;
  std::vector<Json> saves;
  int extra_runs = 0;
  // Starts true so that the EXPECT_FALSE on it also fails if the extra work never runs.
  bool shown_before_extra = true;
  int overlay_closes = 0;
  // Declared after the members its setup points to, so it is released before they are destroyed.
  std::shared_ptr<MainWindowHandlers> handlers;
  WindowEvents events;
};

FakeMonitors two_monitors() {
  return FakeMonitors({{2400, 0, 1920, 1080, 1.0}, {0, 0, 2400, 1350, 1.25}},
                      ScreenBounds{0, 0, 4320, 1350});
}

TEST(MainWindowEvents, ExactGeometryNeedsNoCorrection) {
  Harness h({1000, 930, 100, 50}, WindowGeometry{100, 50, 1000, 930});
  h.events.loaded(*h.window);
  EXPECT_EQ(h.extra_runs, 1);
  EXPECT_FALSE(h.shown_before_extra) << "start-up work runs before the window is shown";
  EXPECT_EQ(h.window->operations(), Ops{"show"});

  // This fires the event alone; the fake still reports 100,50, so the later check finds a match.
  h.events.moved(*h.window, 120, 50);
  EXPECT_TRUE(h.saves.empty()) << "nothing saved before the check";
  h.timers.advance_s(0.29);
  EXPECT_TRUE(h.handlers->restoring());
  h.timers.advance_s(0.01);
  EXPECT_FALSE(h.handlers->restoring());
  EXPECT_TRUE(h.handlers->correction_done());
  EXPECT_EQ(h.window->operations(), Ops{"show"});
  EXPECT_EQ(h.timers.pending(), 0u);

  h.events.moved(*h.window, 130, 60);
  h.events.resized(*h.window, 1100, 940);
  ASSERT_EQ(h.saves.size(), 2u);
  EXPECT_EQ(h.saves[0], Json::parse("[1000, 930, 130, 60]"));
  EXPECT_EQ(h.saves[1], Json::parse("[1100, 940, 100, 50]"))
      << "the size event's own size, the window's current position";
}

TEST(MainWindowEvents, NoPositionSavedComparesOnlyTheSize) {
  Harness h({1000, 930, std::nullopt, std::nullopt}, WindowGeometry{460, 75, 1000, 930});
  h.events.loaded(*h.window);
  h.timers.advance_s(0.3);
  EXPECT_EQ(h.window->operations(), Ops{"show"});
  EXPECT_FALSE(h.handlers->restoring());
}

TEST(MainWindowEvents, PositionNotHonouredOnTwoMonitorsIsMovedByThePrimaryScale) {
  // 2500 lies on the right-hand display with scale 1.0, yet x is divided by the primary's scale:
  // 2500 / 1.25 = 2000. The window reports 3125, so the check sees a mismatch.
  Harness h({1000, 930, 2500, 0}, WindowGeometry{3125, 0, 1000, 930}, two_monitors());
  h.events.loaded(*h.window);
  h.timers.advance_s(0.3);
  EXPECT_EQ(h.window->operations(), (Ops{"show", "restore"}));
  EXPECT_TRUE(h.handlers->restoring());
  h.timers.advance_s(0.15);
  EXPECT_EQ(h.window->operations(), (Ops{"show", "restore", "resize 1000x930", "move 2000,0"}));
  // The events the correction causes are not saved.
  h.events.resized(*h.window, 1000, 930);
  h.events.moved(*h.window, 2500, 0);
  EXPECT_TRUE(h.saves.empty());
  // Restoring ends 0.2 s after the move, 0.65 s after loading.
  h.timers.advance_s(0.19);
  EXPECT_TRUE(h.handlers->restoring());
  h.timers.advance_s(0.01);
  EXPECT_FALSE(h.handlers->restoring());
  h.events.moved(*h.window, 2600, 10);
  ASSERT_EQ(h.saves.size(), 1u);
  EXPECT_EQ(h.saves[0], Json::parse("[1000, 930, 2600, 10]"));
}

TEST(MainWindowEvents, MovedCoordinatesRoundHalfToEven) {
  // 2.5 / 1.25 = 2 exactly; 5 / 2 = 2.5 -> 2; 7 / 2 = 3.5 -> 4.
  const struct {
    int x, y;
    double scale;
    std::string move;
  } cases[] = {{2500, 0, 1.25, "move 2000,0"}, {5, 7, 2.0, "move 2,4"}, {-5, 3, 2.0, "move -2,2"}};
  // Halves go to the even neighbour below zero too: -5 / 2 = -2.5 gives -2, and 3 / 2 = 1.5 gives
  // 2. The unreadable geometry forces a correction in each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    Harness h({1000, 930, c.x, c.y}, std::nullopt,
              FakeMonitors({{0, 0, 4000, 2000, c.scale}}, std::nullopt));
    h.events.loaded(*h.window);
    h.timers.run_all();
    EXPECT_EQ(h.window->operations(), (Ops{"show", "restore", "resize 1000x930", c.move}));
  }
}

TEST(MainWindowEvents, MaximisedBeforeTheCheckIsUndoneOnce) {
  Harness h({1000, 930, 100, 100}, WindowGeometry{0, 0, 1920, 1050});
  h.events.loaded(*h.window);
  // A maximise is undone at once, without waiting for the check, and the correction counts as done
  // before its resize and move have run.
  h.events.maximized(*h.window);
  EXPECT_EQ(h.window->operations(), (Ops{"show", "restore"}));
  EXPECT_TRUE(h.handlers->correction_done());
  h.timers.run_all();
  // The check found the correction done: no second restore.
  EXPECT_EQ(h.window->operations(), (Ops{"show", "restore", "resize 1000x930", "move 100,100"}));
  EXPECT_FALSE(h.handlers->restoring());
  // A maximising by the player later is theirs to keep, and is saved.
  h.window->clear();
  h.events.maximized(*h.window);
  EXPECT_TRUE(h.window->operations().empty());
  // Events do not change the fake, so the maximised geometry is set by hand; the save then reads
  // position 0,0 from it.
  h.window->set_geometry(WindowGeometry{0, 0, 1920, 1050});
  h.events.resized(*h.window, 1920, 1050);
  ASSERT_EQ(h.saves.size(), 1u);
  EXPECT_EQ(h.saves[0], Json::parse("[1920, 1050, 0, 0]"));
}

TEST(MainWindowEvents, UnreadableGeometryCountsAsMismatch) {
  Harness h({1000, 930, std::nullopt, std::nullopt}, std::nullopt);
  h.events.loaded(*h.window);
  h.timers.run_all();
  EXPECT_EQ(h.window->operations(), (Ops{"show", "restore", "resize 1000x930"}));
  EXPECT_FALSE(h.handlers->restoring());
  // Later events cannot read the window's other half: nothing saved, nothing thrown.
  h.events.moved(*h.window, 1, 2);
  EXPECT_TRUE(h.saves.empty());
}

TEST(MainWindowEvents, FailingWindowIsIgnored) {
  Harness h({1000, 930, 1, 1}, WindowGeometry{5, 5, 900, 900});
  // Show, restore, resize, move and geometry reads now throw. The steps must still clear
  // restoring, otherwise later moves and resizes would never be saved.
  h.window->failing = true;
  h.events.loaded(*h.window);
  h.timers.run_all();
  EXPECT_FALSE(h.handlers->restoring());
  EXPECT_TRUE(h.events.closing(*h.window));
  EXPECT_EQ(h.overlay_closes, 1);
}

TEST(MainWindowEvents, ReloadDoesNotRepeatStartUpWork) {
  Harness h({1000, 930, 100, 50}, WindowGeometry{100, 50, 1000, 930});
  h.events.loaded(*h.window);
  h.timers.run_all();
  // A second loaded event shows the window again but repeats no start-up work and schedules no new
  // check.
  h.events.loaded(*h.window);
  EXPECT_EQ(h.extra_runs, 1);
  EXPECT_EQ(h.window->operations(), (Ops{"show", "show"}));
  EXPECT_EQ(h.timers.pending(), 0u);
}

TEST(MainWindowEvents, ClosingWithActiveTrayHidesAndCancels) {
  Harness h({1000, 930, 100, 50}, WindowGeometry{100, 50, 1000, 930});
  h.events.loaded(*h.window);
  // With the tray active and quitting unset, closing becomes hiding: false cancels the close, and
  // the overlay stays open.
  h.tray.active = true;
  // Saved even while restoring.
  EXPECT_FALSE(h.events.closing(*h.window));
  EXPECT_EQ(h.window->operations(), (Ops{"show", "hide"}));
  EXPECT_EQ(h.overlay_closes, 0);
  ASSERT_EQ(h.saves.size(), 1u);
  EXPECT_EQ(h.saves[0], Json::parse("[1000, 930, 100, 50]"));

  // The tray's quit entry: the window closes for good, the overlay with it.
  h.tray.quitting = true;
  EXPECT_TRUE(h.events.closing(*h.window));
  EXPECT_EQ(h.overlay_closes, 1);
  EXPECT_EQ(h.saves.size(), 2u);
}

TEST(MainWindowEvents, ClosingWithoutTrayClosesTheOverlay) {
  Harness h({1000, 930, 100, 50}, WindowGeometry{100, 50, 1000, 930});
  EXPECT_TRUE(h.events.closing(*h.window));
  EXPECT_EQ(h.overlay_closes, 1);
  EXPECT_TRUE(h.window->operations().empty());

  MainWindowSetup bare;  // no tray state, no controller, no saver
  auto handlers = MainWindowHandlers::create(bare);
  // Never attached, so closing has to work with the window it is handed.
  FakeWindow window(WindowGeometry{0, 0, 900, 900});
  EXPECT_TRUE(handlers->events().closing(window));
}

TEST(MainWindowEvents, TimerStepsStopOnceTheWindowIsGone) {
  Harness h({1000, 930, 100, 50}, WindowGeometry{0, 0, 900, 900});
  h.events.loaded(*h.window);
  h.window->clear();
  std::weak_ptr<FakeWindow> weak = h.window;
  h.window.reset();
  ASSERT_TRUE(weak.expired());
  h.timers.run_all();  // must not touch the freed window
  // A check that still found its window would have marked the correction done.
  EXPECT_FALSE(h.handlers->correction_done());
}

TEST(MainWindowEvents, CorrectionOnTimerThreads) {
  FakeClock clock;
  auto window = std::make_shared<FakeWindow>(WindowGeometry{0, 0, 1920, 1050});
  std::mutex saves_mutex;
  std::vector<Json> saves;
  {
    ThreadDelayedCalls timers(clock);
    MainWindowSetup setup;
    setup.config = {1000, 930, 10, 20};
    setup.save = [&](const Json& w, const Json& h, const Json& x, const Json& y) {
      std::lock_guard lock(saves_mutex);
      saves.push_back(Json::array({w, h, x, y}));
    };
    setup.timers = &timers;
    auto handlers = MainWindowHandlers::create(setup);
    handlers->attach(window);
    auto events = handlers->events();
    events.loaded(*window);
    // Whichever comes first does the single restore and the other finds it done, so both orders
    // give the same operations.
    events.maximized(*window);  // the host's thread, racing the timer's check
    ASSERT_TRUE(test::eventually([&] { return !handlers->restoring(); }, test::EVENTUALLY_S,
                                 std::chrono::milliseconds(1)));
    events.moved(*window, 11, 21);
  }
  EXPECT_EQ(window->operations(), (Ops{"show", "restore", "resize 1000x930", "move 10,20"}));
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0], Json::parse("[1000, 930, 11, 21]"));
}

TEST(MainWindowEvents, WithoutTimersChecksAtOnce) {
  MainWindowSetup setup;
  setup.config = {1000, 930, std::nullopt, std::nullopt};
  auto handlers = MainWindowHandlers::create(setup);
  FakeWindow window(WindowGeometry{0, 0, 1000, 930});
  // With no timers to wait on, the check is over when loaded returns.
  handlers->events().loaded(window);
  EXPECT_FALSE(handlers->restoring());
  EXPECT_EQ(window.operations(), Ops{"show"});
}

TEST(DelayedCalls, ThreadBackedCallsRunAndCancelOnDestruction) {
  SystemClock clock;
  std::atomic<int> ran{0};
  Event done;
  {
    ThreadDelayedCalls calls(clock);
    calls.after(0.0, [&] {
      ++ran;
      done.set();
    });
    calls.after(3600.0, [&] { ran += 100; });
    // An exception that leaves a thread's function ends the process, so the timer has to catch it.
    calls.after(0.0, [] { throw std::runtime_error("dropped"); });
    ASSERT_TRUE(done.wait_for_s(10.0));
  }  // the hour-long wait is interrupted, its call never runs
  EXPECT_EQ(ran.load(), 1);
}

TEST(DelayedCalls, ManualCallsRunInDueOrder) {
  ManualDelayedCalls calls;
  std::vector<std::string> order;
  // The inner delay counts from this call's own due time: 0.3 + 0.1 = 0.4. Counted from 0.35,
  // where advance_s stops, it would be due at 0.45 and the last 0.05 step would miss it.
  calls.after(0.3, [&] {
    order.push_back("b");
    calls.after(0.1, [&] { order.push_back("d"); });
  });
  calls.after(0.1, [&] { order.push_back("a"); });
  calls.after(0.35, [&] { order.push_back("c"); });
  calls.advance_s(0.35);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  calls.advance_s(0.05);
  EXPECT_EQ(order.back(), "d");
  EXPECT_EQ(calls.requested_delays(), (std::vector<double>{0.3, 0.1, 0.35, 0.1}));
}

}  // namespace
}  // namespace quorix::test
