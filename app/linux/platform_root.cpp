#include "app/linux/platform_root.h"

#include <cstdlib>

#include "app/platform_services.h"

namespace quorix {

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

void prepare_process_environment() {
  // The joystick layer must never open a window of its own.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
}

namespace {

// Nothing can be installed from inside the program on Linux: the player runs the command that
// the failure message quotes.
bool cannot_install(const ComponentInfo& info, std::string* error) {
  if (error)
    *error = info.debian_package.empty()
                 ? std::string("à installer avec scripts/install-deps.sh")
                 : "paquet « " + std::string(info.debian_package) + " » à installer";
  return false;
}

}  // namespace

LinuxPlatformRoot::LinuxPlatformRoot(const std::filesystem::path& exe_dir)
    : desktop_(processes_, process_env),
      speech_engine_(vosk_search_dirs(exe_dir)),
      inputs_(clock_) {}

std::filesystem::path LinuxPlatformRoot::data_dir(const std::filesystem::path& exe_dir) {
  PosixProcessRunner processes;  // the data folder starts no program
  return XdgDesktopIntegration(processes, process_env).data_dir(exe_dir);
}

ApiServices LinuxPlatformRoot::api_services(const std::filesystem::path& base_dir,
                                            ErrorLog* error_log) {
  return platform_api_services(
      {clock_, file_sync_, processes_, http_, audio_capture_, speech_engine_, inputs_, desktop_},
      base_dir, error_log);
}

std::vector<RuntimeComponent> LinuxPlatformRoot::component_table(
    bool native_host, std::optional<std::string> webkit_version) {
  std::vector<RuntimeComponent> table = runtime_components();
  for (RuntimeComponent& c : table) {
    const ComponentInfo info = c.info;
    c.install = [info](std::string* error) { return cannot_install(info, error); };
    set_shared_component_test(c, speech_engine_, audio_capture_, inputs_);
    // The browser host needs no library of its own.
    if (info.role == ComponentRole::WebView && native_host) {
      c.installed_version = [webkit_version] { return webkit_version; };
      c.version_bound = WEBKIT_VERSION_BOUND;
    }
  }
  return table;
}

}  // namespace quorix
