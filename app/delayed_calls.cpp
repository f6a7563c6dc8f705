/*
 * Runs functions after a delay: after() hands each one to the implementation's after_impl(), and
 * exceptions they throw are swallowed. The threaded kind waits on its clock in a thread group; the
 * manual kind keeps a list and runs due calls on the thread that advances its time. It takes each
 * call out under the mutex but runs it unlocked, so a call may schedule others.
 */
#include "app/delayed_calls.h"

#include <algorithm>
#include <limits>

namespace quorix {

namespace {

void run_quietly(const std::function<void()>& fn) {
  try {
    if (fn) fn();
  } catch (...) {
    // A timer step has nobody to report to; its own code logs what matters.
  }
}

}  // namespace

void DelayedCalls::after(double delay_s, std::function<void()> fn) {
  after_impl(delay_s, std::move(fn));
}

void ThreadDelayedCalls::after_impl(double delay_s, std::function<void()> fn) {
  threads_.after_s(clock_, delay_s, [fn = std::move(fn)] { run_quietly(fn); });
}

void ManualDelayedCalls::after_impl(double delay_s, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  delays_.push_back(delay_s);
  pending_.push_back(Pending{now_s_ + std::max(0.0, delay_s), next_order_++, std::move(fn)});
}

bool ManualDelayedCalls::take_next(double limit_s, Pending& out) {
  std::lock_guard lock(mutex_);
  auto it = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
    // Calls due at the same time run in the order they were scheduled.
    return a.due_s != b.due_s ? a.due_s < b.due_s : a.order < b.order;
  });
  // A small tolerance so that 0.15 + 0.2 falls due at 0.35 despite rounding.
  if (it == pending_.end() || it->due_s > limit_s + 1e-9) return false;
  out = std::move(*it);
  pending_.erase(it);
  // Time moves to the call's due time before it runs: during advance_s(10), a call due at 1 that
  // asks for 2 more seconds is due at 3, not 12.
  now_s_ = std::max(now_s_, out.due_s);
  return true;
}

void ManualDelayedCalls::advance_s(double duration_s) {
  double limit_s = 0.0;
  {
    std::lock_guard lock(mutex_);
    limit_s = now_s_ + duration_s;
  }
  Pending next;
  while (take_next(limit_s, next)) run_quietly(next.fn);
  std::lock_guard lock(mutex_);
  now_s_ = std::max(now_s_, limit_s);
}

// Ends only when the list is empty, so a call that always reschedules itself would keep this
// looping.
void ManualDelayedCalls::run_all() {
  Pending next;
  while (take_next(std::numeric_limits<double>::infinity(), next)) run_quietly(next.fn);
}

double ManualDelayedCalls::now_s() const {
  std::lock_guard lock(mutex_);
  return now_s_;
}

std::vector<double> ManualDelayedCalls::requested_delays() const {
  std::lock_guard lock(mutex_);
  return delays_;
}

std::size_t ManualDelayedCalls::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace quorix
