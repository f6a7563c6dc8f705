#pragma once
// The Windows desktop facilities as the composition root takes them: the monitors, the GDI
// image layer, the notification-area icon and the splash window. Made together, owned by the
// caller; each is independent of the others.
#include <memory>

#include "platform/desktop.h"

namespace quorix {

struct WindowsDesktopFacilities {
  std::unique_ptr<MonitorInfo> monitors;
  std::unique_ptr<ImageLayer> images;
  std::unique_ptr<TrayFacility> tray;
  std::unique_ptr<SplashScreen> splash;
};

WindowsDesktopFacilities make_windows_desktop_facilities();

}  // namespace quorix
