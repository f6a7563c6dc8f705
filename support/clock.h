#pragma once
// Time as the program sees it. Everything that waits or reads the time goes through a Clock,
// so that tests can run hours of cooldowns and holds in microseconds with a FakeClock.
#include <mutex>
#include <vector>

#include "support/event.h"

namespace quorix {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock seconds since the Unix epoch, with fractions.
  virtual double now_s() const = 0;
  // Waits `duration_s` seconds. Returns true at once when `interrupt` is (or becomes) set.
  virtual bool sleep_s(double duration_s, const Event* interrupt = nullptr) = 0;
};

class SystemClock final : public Clock {
 public:
  double now_s() const override;
  bool sleep_s(double duration_s, const Event* interrupt = nullptr) override;
};

// Time stands still until a test moves it, or until someone sleeps: a sleep returns at once and
// moves the time forward by its duration. Every sleep is recorded.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double start_s = 1'700'000'000.0) : now_s_(start_s) {}
  double now_s() const override;
  bool sleep_s(double duration_s, const Event* interrupt = nullptr) override;
  void advance_s(double duration_s);
  void set_s(double now_s);
  std::vector<double> sleeps() const;

 private:
  mutable std::mutex mutex_;
  double now_s_ = 0.0;
  std::vector<double> sleeps_;
};

}  // namespace quorix
