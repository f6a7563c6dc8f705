#pragma once
// quorix.exe's desktop mode: the panel served by the loopback host and shown in Microsoft Edge's
// app mode as the main window, with the Windows tray icon, image layer and splash. When Edge
// cannot show it (not installed, not started, no window in time), the panel's address is opened
// in the player's default browser with a line that says so, and the program runs on as in
// browser mode.
//
// Threads: runs the host's loop on the calling (main) thread until the host quits.
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/api.h"
#include "app/startup.h"
#include "app/window_geometry.h"
#include "platform/desktop_integration.h"
#include "platform/windows/desktop_facilities_windows.h"

namespace quorix {

class LoopbackHost;

// Edge's own profile folder under the data folder: its settings and cache stay the program's.
inline constexpr const char* EDGE_PROFILE_DIR_NAME = "webview";

// What watches the host from outside (the console's events); kept until the run ends.
using HostWatch = std::function<std::shared_ptr<void>(WebViewHost& host)>;

// Opens `address` in the default browser after `reason`, both told on `out`. Never throws.
void open_panel_in_default_browser(DesktopIntegration& desktop, const std::string& address,
                                   const std::string& reason, std::ostream& out) noexcept;

struct DesktopModeSetup {
  std::filesystem::path edge;  // msedge.exe, found
  std::filesystem::path gui_dir;
  std::filesystem::path base_dir;
  WindowConfig window_config;
  MonitorInfo* monitors = nullptr;
  WindowsDesktopFacilities* facilities = nullptr;  // the tray, images and splash; may be null
  DesktopIntegration* desktop = nullptr;           // the default browser, when Edge fails
  std::ostream* out = nullptr;
  // Told the panel's address once it is served (the instance lock publishes it).
  std::function<void(const std::string& address)> serving;
  HostWatch watch;
};

// Returns start-up's exit status. Throws what the hosts or the controller throw when they
// cannot be made.
int run_desktop_mode(ApiServices services, StartupOptions options, DesktopModeSetup setup);

}  // namespace quorix
