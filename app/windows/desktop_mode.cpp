/*
 * Runs the program with its panel served by a loopback host and shown in an Edge window, with the
 * default browser as fallback. The loopback host is made first, because its panel address feeds
 * the printed lines, the `serving` callback and Edge's options. The Edge host and the optional
 * Windows facilities then go to `Startup`, whose result is the exit status. All of them are locals
 * of one function, so they are destroyed in reverse order once that run returns.
 */
#include "app/windows/desktop_mode.h"

#include <exception>
#include <iostream>

#include "app/browser_mode.h"
#include "platform/browser/loopback_host.h"
#include "platform/windows/edge_app_window.h"

namespace quorix {

void open_panel_in_default_browser(DesktopIntegration& desktop, const std::string& address,
                                   const std::string& reason, std::ostream& out) noexcept {
  try {
    out << "QUORIX : " << reason << " ; le panneau s'ouvre dans le navigateur par défaut."
        << std::endl;
    if (!desktop.open_url(address))
      out << "QUORIX : adresse refusée par l'ouverture du navigateur : " << address << std::endl;
  } catch (const std::exception& error) {
    // Writing to `out` can itself throw, perhaps for the same reason as above; an exception
    // leaving this noexcept function would end the process.
    try {
      out << "QUORIX : le navigateur par défaut n'a pas pu être ouvert (" << error.what()
          << ") : ouvre " << address << " à la main." << std::endl;
    } catch (...) {
    }
  } catch (...) {
  }
}

int run_desktop_mode(ApiServices services, StartupOptions options, DesktopModeSetup setup) {
  std::ostream& out = setup.out ? *setup.out : std::cout;
  LoopbackHost loopback(setup.gui_dir, setup.base_dir / BROWSER_TEMP_DIR_NAME);
  print_panel_addresses(loopback, out);
  if (setup.serving) setup.serving(loopback.panel_address());

  windows::EdgeAppOptions edge;
  edge.executable = setup.edge;
  edge.user_data_dir = setup.base_dir / EDGE_PROFILE_DIR_NAME;
  edge.address = loopback.panel_address();
  edge.window_title = windows::html_file_title(setup.gui_dir / GUI_INDEX_PAGE);
  MonitorInfo* monitors = setup.monitors;
  edge.move_scale = [monitors] { return _primary_monitor_scale(monitors); };
  DesktopIntegration* desktop = setup.desktop;
  // A copy, because `edge` is moved into the host below while the callback still needs the
  // address.
  const std::string address = edge.address;
  edge.on_unavailable = [desktop, address, &out](const std::string& reason) {
    if (desktop) open_panel_in_default_browser(*desktop, address, reason, out);
  };
  windows::EdgeAppHost host(loopback, std::move(edge));
  // Declared after `host`, so the guard is released first and the watcher lets go of the host
  // before it is destroyed.
  std::shared_ptr<void> guard = setup.watch ? setup.watch(host) : nullptr;

  for (RuntimeComponent& component : options.components)
    if (component.info.role == ComponentRole::WebView) component.info.name = "Microsoft Edge";
  DesktopFacilities facilities{&host, setup.monitors};
  if (WindowsDesktopFacilities* windows_desktop = setup.facilities) {
    facilities.tray = windows_desktop->tray.get();
    facilities.images = windows_desktop->images.get();
    facilities.splash = windows_desktop->splash.get();
  }
  Startup startup(std::move(services), facilities, std::move(options));
  return startup._main_fast_path(setup.window_config);
}

}  // namespace quorix
