#include "app/browser_mode.h"

#include <optional>

#include "platform/browser/loopback_host.h"

namespace quorix {

int run_browser_mode(ApiServices services, StartupOptions options,
                     const std::filesystem::path& gui_dir, const std::filesystem::path& base_dir,
                     MonitorInfo* monitors, const WindowConfig& window_config, std::ostream& out,
                     const ServingWatch& watch, const OverlayWindowMaker& native_overlay) {
  LoopbackHost host(gui_dir, base_dir / BROWSER_TEMP_DIR_NAME);
  // Flushed at once: on a pipe the stream is fully buffered, and whoever waits for the address
  // would wait for the end of the program.
  out << "QUORIX : panneau de contrôle sur " << host.panel_address() << "\n";
  // A native overlay takes the overlay's page: a browser source would get nothing.
  if (!native_overlay)
    out << "QUORIX : overlay (source navigateur) sur " << host.overlay_address() << "\n";
  out << std::flush;
  std::shared_ptr<void> guard = watch ? watch(host) : nullptr;
  std::optional<OverlayRoutingHost> routed;
  if (native_overlay) routed.emplace(host, Api::OVERLAY_PAGE, native_overlay);
  WebViewHost* shown_by = routed ? static_cast<WebViewHost*>(&*routed) : &host;
  Startup startup(std::move(services), DesktopFacilities{shown_by, monitors}, std::move(options));
  return startup._main_fast_path(window_config);
}

}  // namespace quorix
