#pragma once
// A settable flag that threads can wait on, with a time-out.
#include <condition_variable>
#include <mutex>

namespace quorix {

class Event {
 public:
  void set();
  void clear();
  bool is_set() const;
  // Waits until set; returns true when set, false after `timeout_s` seconds.
  bool wait_for_s(double timeout_s) const;
  void wait() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace quorix
