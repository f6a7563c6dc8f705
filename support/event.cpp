#include "support/event.h"

#include <chrono>

namespace quorix {

void Event::set() {
  // Woken under the lock: a waiter that returns may destroy the event at once, so set() must
  // not touch it once the lock is released.
  std::lock_guard lock(mutex_);
  set_ = true;
  cv_.notify_all();
}

void Event::clear() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::wait_for_s(double timeout_s) const {
  std::unique_lock lock(mutex_);
  if (timeout_s <= 0) return set_;
  auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(timeout_s));
  return cv_.wait_for(lock, timeout, [this] { return set_; });
}

void Event::wait() const {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return set_; });
}

}  // namespace quorix
