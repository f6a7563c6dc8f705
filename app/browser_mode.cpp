#include "app/browser_mode.h"

#include "platform/browser/loopback_host.h"

namespace quorix {

void print_panel_addresses(const LoopbackHost& host, std::ostream& out) {
  out << "QUORIX : panneau de contrôle sur " << host.panel_address() << "\n"
      << "QUORIX : overlay (source navigateur) sur " << host.overlay_address() << std::endl;
}

int run_browser_mode(ApiServices services, StartupOptions options,
                     const std::filesystem::path& gui_dir, const std::filesystem::path& base_dir,
                     MonitorInfo* monitors, const WindowConfig& window_config, std::ostream& out,
                     const ServingWatch& watch) {
  LoopbackHost host(gui_dir, base_dir / BROWSER_TEMP_DIR_NAME);
  print_panel_addresses(host, out);
  std::shared_ptr<void> guard = watch ? watch(host) : nullptr;
  Startup startup(std::move(services), DesktopFacilities{&host, monitors}, std::move(options));
  return startup._main_fast_path(window_config);
}

}  // namespace quorix
