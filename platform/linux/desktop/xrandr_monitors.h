#pragma once
// The monitors of an X display through RandR, with the scale that the desktop asks for.
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace quorix {

class XrandrMonitors final : public MonitorInfo {
 public:
  // `display_name` empty: the DISPLAY of the environment. Each query opens its own connection,
  // so that the answer reflects the displays connected now.
  explicit XrandrMonitors(std::string display_name = {});

 protected:
  std::vector<MonitorRecord> monitors_impl() override;
  std::optional<ScreenBounds> virtual_screen_bounds_impl() override;

 private:
  std::string display_name_;
  // Xlib keeps some state per process (the resource manager, extension tables): one query
  // at a time.
  std::mutex mutex_;
};

// The desktop's scale from the X resources' text (a line "Xft.dpi: 120" gives 1.25, rounded
// to three decimals); nothing when the resource is missing or not a positive number.
std::optional<double> scale_from_resources(const std::string& resources);
// The scale from GDK_SCALE's value (a positive whole number); nothing otherwise.
std::optional<double> scale_from_gdk_scale(const char* value);

}  // namespace quorix
