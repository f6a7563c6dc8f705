#pragma once
// One-shot timers: run a function once, a given time from now, on some other thread.
#include <functional>
#include <mutex>
#include <vector>

#include "support/clock.h"
#include "support/thread_group.h"

namespace quorix {

class DelayedCalls {
 public:
  virtual ~DelayedCalls() = default;
  // Runs `fn` about `delay_s` seconds from now, unless the facility is destroyed first.
  // Exceptions escaping `fn` are dropped.
  void after(double delay_s, std::function<void()> fn);

 protected:
  virtual void after_impl(double delay_s, std::function<void()> fn) = 0;
};

// Each call waits on a thread of its own. The destructor interrupts the waits (the calls not yet
// due never run) and joins the threads, so destroy it before what the calls use.
class ThreadDelayedCalls final : public DelayedCalls {
 public:
  explicit ThreadDelayedCalls(Clock& clock) : clock_(clock) {}
  ~ThreadDelayedCalls() override { threads_.stop_and_join(); }
  ThreadDelayedCalls(const ThreadDelayedCalls&) = delete;
  ThreadDelayedCalls& operator=(const ThreadDelayedCalls&) = delete;

 protected:
  void after_impl(double delay_s, std::function<void()> fn) override;

 private:
  Clock& clock_;
  ThreadGroup threads_;
};

// Calls that run only when a test moves the facility's own time forward; thread safe.
class ManualDelayedCalls final : public DelayedCalls {
 public:
  // Moves the time forward by `duration_s`, running every call that falls due, in the order of
  // their due times (calls scheduled meanwhile included), on the calling thread.
  void advance_s(double duration_s);
  // Runs everything pending, however far in the future, including what those calls schedule.
  void run_all();
  double now_s() const;
  // The delays asked for so far, in order.
  std::vector<double> requested_delays() const;
  std::size_t pending() const;

 protected:
  void after_impl(double delay_s, std::function<void()> fn) override;

 private:
  struct Pending {
    double due_s = 0.0;
    std::size_t order = 0;
    std::function<void()> fn;
  };
  // The next due call at or before `limit_s`, taken out of the list.
  bool take_next(double limit_s, Pending& out);

  mutable std::mutex mutex_;
  double now_s_ = 0.0;
  std::size_t next_order_ = 0;
  std::vector<Pending> pending_;
  std::vector<double> delays_;
};

}  // namespace quorix
