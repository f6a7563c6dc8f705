/*
 * Checks that a thread group stops and joins its threads, reports their failures and refuses work
 * once stopped, and that the fake clock moves only when told.
 */
#include "support/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace quorix {
namespace {

TEST(ThreadGroup, JoinsWorkersAndInterruptsWaits) {
  SystemClock clock;
  std::atomic<int> ran{0};
  auto start = std::chrono::steady_clock::now();
  {
    ThreadGroup group;
    for (int i = 0; i < 8; ++i) group.spawn([&] { ++ran; });
    // Had this timer fired, the count would be 108 or more; 8 shows that leaving the scope
    // cancelled it.
    group.after_s(clock, 3600.0, [&] { ran += 100; });
    // Sleeps an hour unless the group's stop event wakes it, which the 30-second bound below
    // checks.
    group.spawn([&] { clock.sleep_s(3600.0, &group.stopping()); });
  }
  EXPECT_EQ(ran.load(), 8);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(ThreadGroup, FailuresGoToTheHandler) {
  ThreadGroup group;
  std::mutex mutex;
  std::string seen;
  group.set_failure_handler([&](const std::string& what) {
    std::lock_guard lock(mutex);
    seen = what;
  });
  group.spawn([] { throw std::runtime_error("boom"); });
  // Waits for the thread to end, so the handler has run before `seen` is read.
  group.join_finished_for_tests();
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, "boom");
}

TEST(ThreadGroup, SaysWhetherAThreadWasStarted) {
  ThreadGroup group;
  std::atomic<int> ran{0};
  EXPECT_TRUE(group.spawn([&] { ++ran; }));
  group.stop_and_join();
  EXPECT_FALSE(group.spawn([&] { ++ran; }));  // stopped: nothing starts, and the caller knows
  EXPECT_EQ(ran.load(), 1);
}

TEST(FakeClock, SleepsMoveTimeAndAreRecorded) {
  FakeClock clock(100.0);
  clock.sleep_s(0.5);
  clock.advance_s(1.0);
  EXPECT_DOUBLE_EQ(clock.now_s(), 101.5);
  // Only sleeps are recorded, not advance_s, though both move the time: 100 + 0.5 + 1 = 101.5.
  EXPECT_EQ(clock.sleeps(), std::vector<double>{0.5});
  Event stop;
  stop.set();
  // With the event already set, the sleep reports the interruption and the time does not move.
  EXPECT_TRUE(clock.sleep_s(10.0, &stop));
  EXPECT_DOUBLE_EQ(clock.now_s(), 101.5);
}

}  // namespace
}  // namespace quorix
