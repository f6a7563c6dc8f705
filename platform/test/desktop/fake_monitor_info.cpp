/*
 * Hands back the monitor records and screen bounds that a test has stored, or throws for either
 * query while failing is set. One mutex guards it all, so settings may change while other threads
 * query.
 */
#include "platform/test/desktop/fake_monitor_info.h"

#include <stdexcept>

namespace quorix {

void FakeMonitorInfo::set_monitors(std::vector<MonitorRecord> records) {
  std::lock_guard lock(mutex_);
  records_ = std::move(records);
}

void FakeMonitorInfo::set_bounds(std::optional<ScreenBounds> bounds) {
  std::lock_guard lock(mutex_);
  bounds_ = bounds;
}

void FakeMonitorInfo::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

int FakeMonitorInfo::monitor_queries() const {
  std::lock_guard lock(mutex_);
  return monitor_queries_;
}

std::vector<MonitorRecord> FakeMonitorInfo::monitors_impl() {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so a query that throws counts too.
  ++monitor_queries_;
  if (failing_) throw std::runtime_error("no display");
  return records_;
}

std::optional<ScreenBounds> FakeMonitorInfo::virtual_screen_bounds_impl() {
  std::lock_guard lock(mutex_);
  if (failing_) throw std::runtime_error("no display");
  return bounds_;
}

}  // namespace quorix
