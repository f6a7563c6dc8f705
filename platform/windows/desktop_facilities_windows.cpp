/*
 * Creates the four Windows desktop facilities with their default constructors and returns them in
 * one struct of owning pointers; if a constructor throws, those already made are destroyed with
 * the struct.
 */
#include "platform/windows/desktop_facilities_windows.h"

#include "platform/windows/gdi_image_layer.h"
#include "platform/windows/notify_icon_tray.h"
#include "platform/windows/win32_monitors.h"
#include "platform/windows/win32_splash.h"

namespace quorix {

WindowsDesktopFacilities make_windows_desktop_facilities() {
  WindowsDesktopFacilities facilities;
  facilities.monitors = std::make_unique<Win32Monitors>();
  facilities.images = std::make_unique<GdiImageLayer>();
  facilities.tray = std::make_unique<NotifyIconTray>();
  facilities.splash = std::make_unique<Win32Splash>();
  return facilities;
}

}  // namespace quorix
