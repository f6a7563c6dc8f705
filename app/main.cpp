// The program's entry point on Linux: the data folders, the error log and the crash handler,
// then the start-up path with the desktop host (GTK and WebKitGTK) where a display exists, or
// the loopback browser host (QUORIX_UI=browser, or no display at all).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "app/api.h"
#include "app/browser_mode.h"
#include "app/build_info.h"
#include "app/console_texts.h"
#include "app/crash_handler.h"
#include "app/data_folders.h"
#include "app/error_log.h"
#include "app/linux/platform_root.h"
#include "app/platform_services.h"
#include "app/running_instance.h"
#include "app/startup.h"
#include "app/window_geometry.h"
#include "platform/browser/loopback_host.h"
#include "platform/instance_lock.h"
#include "platform/linux/come_forward_signal.h"
#include "platform/linux/desktop/cairo_image_layer.h"
#include "platform/linux/desktop/x11_splash.h"
#include "platform/linux/desktop/xrandr_monitors.h"
#include "platform/linux/gtk/gtk_host.h"
#include "platform/linux/gtk/gtk_message.h"
#include "platform/linux/gtk/gtk_tray.h"
#include "platform/linux/input/x11_display.h"

namespace {

using namespace quorix;

bool env_set(std::string_view name) {
  auto value = process_env(name);
  return value && !value->empty();
}

// A program started without a terminal may have no standard streams: writes must go nowhere
// rather than fail or land in a file that happens to get descriptor 1.
void replace_missing_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

// Set by the signal handlers; read by the signal watcher.
std::atomic<bool> quit_requested{false};
std::atomic<bool> come_forward_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_signal(int signal) {
  if (signal == come_forward_signal())
    come_forward_requested = true;
  else
    quit_requested = true;
}

// SIGINT and SIGTERM end the host's loop like the last window closing; come_forward_signal() (a
// later start of the program on the same data folder) brings the main window forward. They are
// blocked before any thread starts and taken by the watcher's thread; some libraries' threads
// unblock every signal, so a handler catches them there too instead of letting the default action
// end the program.
class QuitOnSignal {
 public:
  QuitOnSignal() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, come_forward_signal());
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, come_forward_signal()}) sigaction(signal, &action, nullptr);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this] {
      timespec tick{0, 200'000'000};
      while (!stop_.load()) {
        const int signal = sigtimedwait(&set_, nullptr, &tick);
        if (signal > 0) on_signal(signal);
        // Kept until there is a host to end or a window to bring forward.
        std::lock_guard lock(mutex_);
        if (come_forward_ && come_forward_requested.exchange(false)) come_forward_();
        if (host_ && quit_requested.exchange(false)) host_->quit();
      }
    });
  }
  ~QuitOnSignal() {
    stop_ = true;
    thread_.join();
  }

  // The host that a signal ends, and what brings its window forward, while this guard lives.
  class Watch {
   public:
    Watch(QuitOnSignal& owner, WebViewHost& host, std::function<void()> come_forward = {})
        : owner_(owner) {
      owner_.set_host(&host, std::move(come_forward));
    }
    ~Watch() { owner_.set_host(nullptr, {}); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    QuitOnSignal& owner_;
  };

 private:
  void set_host(WebViewHost* host, std::function<void()> come_forward) {
    std::lock_guard lock(mutex_);
    host_ = host;
    come_forward_ = std::move(come_forward);
  }

  sigset_t set_{};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  WebViewHost* host_ = nullptr;         // under mutex_
  std::function<void()> come_forward_;  // under mutex_
  std::thread thread_;
};

}  // namespace

int main() {
  replace_missing_streams();
  prepare_xlib_for_threads();
  // Before any thread exists (setenv is not safe beside readers of the environment).
  prepare_process_environment();
  // Without a session bus there is no accessibility bus either: GTK and the web view's page
  // process would only warn that they cannot reach it.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus == nullptr || *bus == '\0') {
    setenv("NO_AT_BRIDGE", "1", 0);
    setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 0);
  }
  QuitOnSignal signals;

  const std::filesystem::path exe_dir = executable_dir();
  const std::filesystem::path dir = LinuxPlatformRoot::data_dir(exe_dir);
  std::error_code dir_ec;
  std::filesystem::create_directories(dir, dir_ec);
  // One program per data folder: a second start brings the first one forward and leaves, rather
  // than a second listener pressing every key twice.
  InstanceLock instance(dir);
  if (leave_for_running_instance(instance, std::cout)) return 0;
  const std::filesystem::path gui_dir = resolve_resource_dir(exe_dir, BUILD_SOURCE_GUI_DIR);
  LinuxPlatformRoot platform(exe_dir);
  Clock& clock = platform.clock();
  ErrorLog error_log(dir / ERROR_LOG_FILE_NAME, clock);
  error_log.open();
  _install_crash_handler(dir);

  // The launcher of an installed build; never waited for.
  ThreadGroup background;
  background.spawn([exe_dir, dir, &desktop = platform.desktop()] {
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    desktop.ensure_launchers(ec ? exe_dir / "quorix" : exe, dir);
  });

  const bool has_display = env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
  const bool browser =
      process_env("QUORIX_UI") == std::optional<std::string>("browser") || !has_display;
  std::unique_ptr<XrandrMonitors> monitors;
  if (env_set("DISPLAY")) monitors = std::make_unique<XrandrMonitors>();
  const WindowConfig window_config = load_window_config(dir, monitors.get());

  ApiServices services = platform.api_services(dir, &error_log);
  services.update.app_version = BUILD_VERSION;
  services.update.manifest_host = BUILD_UPDATE_MANIFEST_HOST;
  services.update.notes_dirs = {exe_dir};

  StartupOptions options = platform_startup_options(platform.inputs(), clock);

  auto run_in_browser = [&]() {
    options.components = platform.component_table(false, {});
    return run_browser_mode(services, std::move(options), gui_dir, dir, monitors.get(),
                            window_config, std::cout, [&](LoopbackHost& host) {
                              instance.publish_address(host.panel_address());
                              return std::make_shared<QuitOnSignal::Watch>(signals, host);
                            });
  };

  try {
    if (browser) return run_in_browser();
    std::string webkit_version;
    if (!GtkHost::usable(&webkit_version)) {
      std::cerr << NO_DISPLAY_TEXT << "\n";
      return run_in_browser();
    }
    std::optional<std::string> version =
        webkit_version.empty() ? std::nullopt : std::optional<std::string>(webkit_version);
    auto parsed = version ? parse_major_minor(*version) : std::nullopt;
    const bool supported = parsed && *parsed < WEBKIT_VERSION_BOUND;
    options.components = platform.component_table(true, version);
    X11Splash splash;
    CairoImageLayer images;
    GtkHost host(gui_dir);
    GtkTray tray([&host](std::function<void()> fn) { host.dispatch(std::move(fn)); });
    DesktopFacilities desktop{&host, monitors.get(), &tray, &images, &splash};
    Startup startup(services, desktop, std::move(options));
    QuitOnSignal::Watch watch(signals, host, [&startup] { startup.bring_forward(); });
    return supported ? startup._main_fast_path(window_config)
                     : startup._main_legacy_path(window_config);
  } catch (const std::exception& error) {
    // The controller or the window could not be made: the same report as a crash, in the box
    // on the desktop, since a player who started from the launcher sees no terminal.
    const bool desktop = !browser && has_display;
    report_fatal_failure(dir, clock, error,
                         [desktop](const std::string& title, const std::string& text) {
                           if (desktop) show_gtk_error_dialog(title, text);
                         });
    return CRASH_EXIT_STATUS;
  }
}
