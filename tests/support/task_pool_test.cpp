/*
 * Runs the task pool with one, three and two threads to check the order of tasks, what a stop does
 * with the queue, the containment of failures and the limit on threads, using events to hold or
 * await tasks instead of timed sleeps.
 */
#include "support/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "support/event.h"

namespace quorix::test {
namespace {

TEST(TaskPoolTest, OneThreadRunsTasksInOrderAndStopRunsWhatIsQueued) {
  Event release;
  std::mutex mutex;
  std::vector<int> order;
  TaskPool pool(1);
  pool.post([&] { release.wait(); });  // holds the thread while the others queue up
  for (int i = 0; i < 50; ++i) {
    pool.post([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
  }
  release.set();
  // Returns only once the 50 queued tasks have run, so the vector can then be read without the
  // lock.
  pool.stop_and_join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  pool.post([&] { order.push_back(-1); });  // after the stop: dropped
  EXPECT_EQ(order.size(), 50u);
}

TEST(TaskPoolTest, ABlockedTaskDoesNotHoldUpTheOthersAndFailuresAreContained) {
  Event release;
  Event ran;
  TaskPool pool(3);  // joined before the events go
  pool.post([&] { release.wait(); });
  pool.post([] { throw std::runtime_error("boom"); });
  pool.post([&] { ran.set(); });
  // An EXPECT, not an ASSERT: the test has to go on to release.set(), or the pool's join would
  // wait on the first task for ever.
  EXPECT_TRUE(ran.wait_for_s(10.0));
  release.set();
}

TEST(TaskPoolTest, NeverMoreThreadsThanAllowed) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  Event all_done;
  TaskPool pool(2);  // joined before what its tasks use goes
  for (int i = 0; i < 20; ++i) {
    pool.post([&] {
      const int now = ++running;
      int seen = most.load();
      // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends
      // once another task has stored as much. With now = 2 and seen = 1 it stores 2, unless 2 is
      // already there.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
      --running;
      if (++done == 20) all_done.set();
    });
  }
  ASSERT_TRUE(all_done.wait_for_s(10.0));
  EXPECT_LE(most.load(), 2);
}

}  // namespace
}  // namespace quorix::test
