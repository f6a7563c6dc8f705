#pragma once
// The displays as Windows gives them to a per-monitor DPI-aware process: EnumDisplayMonitors
// for the rectangles, GetDpiForMonitor of shcore (looked up at run time: Windows 8.1 and
// later) for each one's scale, and the virtual screen's metrics.
#include <optional>
#include <vector>

#include "platform/desktop.h"

namespace quorix {

// A display's scale from GetDpiForMonitor's answer: the horizontal DPI over 96 when the call
// succeeded (`result` 0) with a DPI that is not 0, else 1.0.
double scale_from_monitor_dpi(long result, unsigned dpi_x);

class Win32Monitors final : public MonitorInfo {
 protected:
  // Asked afresh at each call: displays come and go while the program runs.
  std::vector<MonitorRecord> monitors_impl() override;
  std::optional<ScreenBounds> virtual_screen_bounds_impl() override;
};

}  // namespace quorix
