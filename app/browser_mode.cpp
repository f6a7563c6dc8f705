/*
 * Runs the panel through a loopback host: prints the addresses, then hands the host to Startup and
 * returns its exit code.
 */
#include "app/browser_mode.h"

#include <optional>

#include "app/console_texts.h"
#include "platform/browser/loopback_host.h"

namespace quorix {

void print_panel_addresses(const LoopbackHost& host, std::ostream& out, bool overlay_in_browser) {
  out << panel_address_text(host.panel_address()) << "\n";
  // A native overlay takes the overlay's page: a browser source would get nothing.
  if (overlay_in_browser) out << overlay_address_text(host.overlay_address()) << "\n";
  // Flushed so that the addresses show before the run that follows, even when the output is
  // buffered.
  out << std::flush;
}

int run_browser_mode(ApiServices services, StartupOptions options,
                     const std::filesystem::path& gui_dir, const std::filesystem::path& base_dir,
                     MonitorInfo* monitors, const WindowConfig& window_config, std::ostream& out,
                     const ServingWatch& watch, const OverlayWindowMaker& native_overlay) {
  LoopbackHost host(gui_dir, base_dir / BROWSER_TEMP_DIR_NAME);
  print_panel_addresses(host, out, !native_overlay);
  // Locals are destroyed in reverse order: startup goes first, then the routing host it may point
  // to, then the guard, and last the loopback host that all of them may use.
  std::shared_ptr<void> guard = watch ? watch(host) : nullptr;
  std::optional<OverlayRoutingHost> routed;
  if (native_overlay) routed.emplace(host, OverlayService::PAGE, native_overlay);
  WebViewHost* shown_by = routed ? static_cast<WebViewHost*>(&*routed) : &host;
  Startup startup(std::move(services), DesktopFacilities{shown_by, monitors}, std::move(options));
  return startup._main_fast_path(window_config);
}

}  // namespace quorix
