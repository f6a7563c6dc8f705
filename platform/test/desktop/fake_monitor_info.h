#pragma once
// Monitors for tests: the test sets the displays and the virtual desktop, or makes every
// query fail as a system without a display would.
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop.h"

namespace quorix {

class FakeMonitorInfo final : public MonitorInfo {
 public:
  void set_monitors(std::vector<MonitorRecord> records);
  void set_bounds(std::optional<ScreenBounds> bounds);
  // While failing, every query throws (the facility then answers empty / nothing).
  void set_failing(bool failing);
  // How many times the monitors were asked for.
  int monitor_queries() const;

 protected:
  std::vector<MonitorRecord> monitors_impl() override;
  std::optional<ScreenBounds> virtual_screen_bounds_impl() override;

 private:
  mutable std::mutex mutex_;
  std::vector<MonitorRecord> records_;
  std::optional<ScreenBounds> bounds_;
  bool failing_ = false;
  int monitor_queries_ = 0;
};

}  // namespace quorix
