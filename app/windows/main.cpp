// The program's entry point on Windows: DPI awareness before any window, the data folder, the
// crash handler (C++ failures and structured exceptions alike, told in a message box), the error
// log, then start-up in desktop mode (the panel in Microsoft Edge's app mode, with the tray icon)
// or, with `--browser` or QUORIX_UI=browser (the tests' scripts), in browser mode: the panel is
// served to the browser that opens the printed address. Without Edge, the desktop mode opens the
// panel in the default browser. In both, the overlay is a native layered window of its own
// (platform/windows/layered_overlay_window.h).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/api.h"
#include "app/browser_mode.h"
#include "app/build_info.h"
#include "app/crash_handler.h"
#include "app/data_folders.h"
#include "app/error_log.h"
#include "app/platform_services.h"
#include "app/running_instance.h"
#include "app/startup.h"
#include "app/window_geometry.h"
#include "app/windows/desktop_mode.h"
#include "app/windows/platform_root.h"
#include "platform/browser/loopback_host.h"
#include "platform/instance_lock.h"
#include "platform/windows/crash_filter.h"
#include "platform/windows/desktop_facilities_windows.h"
#include "platform/windows/dpi_awareness.h"
#include "platform/windows/edge_locator.h"
#include "platform/windows/layered_overlay_window.h"
#include "platform/windows/win32_monitors.h"
#include "platform/windows/windows_desktop_integration.h"
#include "support/path_text.h"
#include "support/thread_group.h"

namespace {

using namespace quorix;

// Ctrl+C, Ctrl+Break, the console window closed or the session ending: the host's loop ends as
// when the last page goes. Windows calls the handler on a thread of its own and ends the
// process when a close or shutdown handler returns, so that one waits (a little less than the
// five seconds Windows allows) for the program to have ended its run.
class QuitOnConsoleEvent {
 public:
  // Made once and never destroyed: Windows may still be running the handler on its thread
  // while the program returns from main.
  static QuitOnConsoleEvent& install() {
    static QuitOnConsoleEvent* const made = new QuitOnConsoleEvent;
    return *made;
  }
  QuitOnConsoleEvent(const QuitOnConsoleEvent&) = delete;
  QuitOnConsoleEvent& operator=(const QuitOnConsoleEvent&) = delete;

  // The host that an event ends while the returned guard lives.
  std::shared_ptr<void> watch(WebViewHost& host) {
    {
      std::lock_guard lock(mutex_);
      host_ = &host;
    }
    return std::shared_ptr<void>(nullptr, [this](void*) {
      std::lock_guard lock(mutex_);
      host_ = nullptr;
    });
  }

  // The run is over: a waiting close handler may let Windows end the process.
  void run_ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

 private:
  QuitOnConsoleEvent() {
    instance_ = this;
    SetConsoleCtrlHandler(&QuitOnConsoleEvent::on_event, TRUE);
  }

  static BOOL WINAPI on_event(DWORD event) {
    QuitOnConsoleEvent* self = instance_.load();
    if (self == nullptr) return FALSE;
    std::unique_lock lock(self->mutex_);
    if (self->host_) self->host_->quit();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
      self->changed_.wait_for(lock, std::chrono::milliseconds(4500),
                              [self] { return self->ended_; });
    return TRUE;
  }

  static inline std::atomic<QuitOnConsoleEvent*> instance_{nullptr};
  std::mutex mutex_;
  std::condition_variable changed_;
  WebViewHost* host_ = nullptr;  // under mutex_
  bool ended_ = false;           // under mutex_
};

// Browser mode was asked for: the `--browser` argument, or QUORIX_UI=browser.
bool browser_mode_asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--browser") return true;
  return process_env("QUORIX_UI") == std::optional<std::string>("browser");
}

// quorix.exe is a windowed program, so that a start from the Explorer or the desktop shortcut
// opens no console beside the panel. Started from a console, it writes there; started with its
// output sent elsewhere (a script, the tests), it writes there, as the system handed it.
void use_parent_console() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!std::freopen("CONOUT$", "w", stdout)) return;
  if (!std::freopen("CONOUT$", "w", stderr)) return;
}

int run(bool browser_asked) {
  use_parent_console();
  // Before any window exists: the positions saved and restored are then real pixels.
  windows::declare_dpi_awareness();
  // The panel's address and the messages are UTF-8: a console shows them as such.
  SetConsoleOutputCP(CP_UTF8);
  QuitOnConsoleEvent& console_events = QuitOnConsoleEvent::install();

  const std::filesystem::path exe_dir = executable_dir();
  const std::filesystem::path dir =
      windows::WindowsDesktopIntegration(process_env).data_dir(exe_dir);
  std::error_code dir_ec;
  std::filesystem::create_directories(dir, dir_ec);
  // One program per data folder: a second start says where the first one's panel is and leaves,
  // rather than a second listener pressing every key twice.
  InstanceLock instance(dir);
  if (leave_for_running_instance(instance, std::cout)) return 0;
  // Before the facilities start their threads: a failure on any of them is reported.
  _install_crash_handler(dir, &windows::show_error_box);
  windows::install_unhandled_exception_filter(&report_crash_and_exit);
  const std::filesystem::path gui_dir =
      resolve_resource_dir(exe_dir, path_from_utf8(BUILD_SOURCE_GUI_DIR));
  WindowsPlatformRoot platform(exe_dir);
  Clock& clock = platform.clock();
  ErrorLog error_log(dir / ERROR_LOG_FILE_NAME, clock);
  error_log.open();

  // The desktop shortcut of an installed build; never waited for.
  ThreadGroup background;
  background.spawn([dir, &desktop = platform.desktop()] {
    desktop.ensure_launchers(windows::running_executable(), dir);
  });

  // The saved window geometry is checked against the monitors that exist now.
  Win32Monitors monitors;
  const WindowConfig window_config = load_window_config(dir, &monitors);
  ApiServices services = platform.api_services(dir, &error_log);
  services.update.app_version = BUILD_VERSION;
  services.update.manifest_host = BUILD_UPDATE_MANIFEST_HOST;
  services.update.notes_dirs = {exe_dir};

  StartupOptions options = platform_startup_options(platform.inputs(), clock);
  options.components = platform.component_table();

  const std::optional<std::filesystem::path> edge =
      browser_asked ? std::nullopt : windows::locate_edge(process_env);
  int status = 0;
  try {
    if (edge) {
      WindowsDesktopFacilities facilities = make_windows_desktop_facilities();
      DesktopModeSetup setup;
      setup.edge = *edge;
      setup.gui_dir = gui_dir;
      setup.base_dir = dir;
      setup.window_config = window_config;
      setup.monitors = &monitors;
      setup.facilities = &facilities;
      setup.desktop = &platform.desktop();
      setup.out = &std::cout;
      setup.serving = [&](const std::string& address) { instance.publish_address(address); };
      setup.watch = [&](WebViewHost& host) { return console_events.watch(host); };
      setup.native_overlay = &make_layered_overlay_window;
      status = run_desktop_mode(std::move(services), std::move(options), std::move(setup));
    } else {
      status = run_browser_mode(
          std::move(services), std::move(options), gui_dir, dir, &monitors, window_config,
          std::cout,
          [&](LoopbackHost& host) {
            instance.publish_address(host.panel_address());
            if (!browser_asked)
              open_panel_in_default_browser(platform.desktop(), host.panel_address(),
                                            "Microsoft Edge est introuvable", std::cout);
            return console_events.watch(host);
          },
          &make_layered_overlay_window);
    }
  } catch (const std::exception& error) {
    // The controller or the host could not be made: the same report as a crash.
    report_fatal_failure(dir, clock, error, &windows::show_error_box);
    status = CRASH_EXIT_STATUS;
  }
  console_events.run_ended();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return run(browser_mode_asked(argc, argv));
}
