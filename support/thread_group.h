#pragma once
// Short-lived worker threads (a held key, a question, a download, a one-shot timer) owned by
// the object that starts them. The owner's destructor sets `stopping()` and joins them, so no
// worker outlives the state it uses; workers that wait use `stopping()` as their interrupt.
// The process itself never waits for them: the program leaves through a fast exit.
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "support/clock.h"
#include "support/event.h"

namespace quorix {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `work` on a new thread. An exception escaping `work` is passed to the failure
  // handler (set_failure_handler) instead of ending the process. After stop_and_join() has
  // begun, nothing is started. True when the thread was started; false when it was not (the
  // group is stopping, or the system refused a thread), so that a caller that marked work as
  // under way can undo the mark.
  bool spawn(std::function<void()> work);

  // Runs `work` after `delay_s` seconds on `clock`, unless the group stops first.
  void after_s(Clock& clock, double delay_s, std::function<void()> work);

  void set_failure_handler(std::function<void(const std::string&)> handler);

  // Interrupts waits on stopping() and joins every thread. Idempotent.
  void stop_and_join();
  const Event& stopping() const { return stopping_; }
  // Waits until every worker started so far has finished (tests).
  void join_finished_for_tests();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  void reap_locked();

  std::mutex mutex_;
  std::list<std::shared_ptr<Worker>> workers_;
  std::function<void(const std::string&)> on_failure_;
  Event stopping_;
  bool stopped_ = false;
};

}  // namespace quorix
