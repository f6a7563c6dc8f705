/*
 * Provides real time, read from the system's wall clock and spent by blocking, and simulated time,
 * a number that sleeps and explicit calls change. The simulated clock's mutex guards both its time
 * and its list of sleeps.
 */
#include "support/clock.h"

#include <chrono>
#include <thread>

namespace quorix {

double SystemClock::now_s() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool SystemClock::sleep_s(double duration_s, const Event* interrupt) {
  if (interrupt) return interrupt->wait_for_s(duration_s);
  // Without an event nothing can cut the wait short, so the answer is false.
  if (duration_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(duration_s));
  return false;
}

double FakeClock::now_s() const {
  std::lock_guard lock(mutex_);
  return now_s_;
}

bool FakeClock::sleep_s(double duration_s, const Event* interrupt) {
  // A sleep interrupted beforehand is neither recorded nor moves the time.
  if (interrupt && interrupt->is_set()) return true;
  std::lock_guard lock(mutex_);
  sleeps_.push_back(duration_s);
  // Zero and negative durations are recorded too, but never turn the time back.
  if (duration_s > 0) now_s_ += duration_s;
  return false;
}

void FakeClock::advance_s(double duration_s) {
  std::lock_guard lock(mutex_);
  now_s_ += duration_s;
}

void FakeClock::set_s(double now_s) {
  std::lock_guard lock(mutex_);
  now_s_ = now_s;
}

std::vector<double> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace quorix
