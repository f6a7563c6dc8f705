#include "app/windows/platform_root.h"

#include <cstdlib>

#include "app/platform_services.h"
#include "platform/windows/authenticode_check.h"
#include "platform/windows/windows_data_folder.h"
#include "support/environment.h"

namespace quorix {

std::optional<std::string> process_env(std::string_view name) {
  return environment_variable(std::string(name));
}

namespace {

// Nothing is installed from inside the program yet: what is missing comes with the program's
// folder (libvosk.dll and its DLLs) or with Windows itself.
bool cannot_install(const ComponentInfo& info, std::string* error) {
  if (error)
    *error =
        "aucune installation possible depuis le programme pour « " + std::string(info.name) + " »";
  return false;
}

}  // namespace

WindowsPlatformRoot::WindowsPlatformRoot(const std::filesystem::path& exe_dir)
    : desktop_(process_env),
      speech_engine_({exe_dir}),
      inputs_(clock_),
      ollama_installer_(http_, clock_, [](const std::filesystem::path& file) {
        // Only an installer whose publisher Windows trusts is ever started.
        return windows::check_authenticode(file).verdict == windows::SignatureVerdict::Trusted;
      }) {}

ApiServices WindowsPlatformRoot::api_services(const std::filesystem::path& base_dir,
                                              ErrorLog* error_log) {
  ApiServices services = platform_api_services(
      {clock_, file_sync_, processes_, http_, audio_capture_, speech_engine_, inputs_, desktop_},
      base_dir, error_log);
  services.uninstall_registry = &uninstall_registry_;
  services.ollama_data_dir = windows::windows_ollama_data_dir(process_env);
  services.ollama_installer = &ollama_installer_;
  return services;
}

std::vector<RuntimeComponent> WindowsPlatformRoot::component_table() {
  std::vector<RuntimeComponent> table = runtime_components();
  WindowsVoskSpeechEngine& vosk = speech_engine_;
  AudioCapture& audio = audio_capture_;
  for (RuntimeComponent& c : table) {
    c.info.debian_package = {};
    set_shared_component_test(c, speech_engine_, audio_capture_, inputs_);
    switch (c.info.role) {
      case ComponentRole::SpeechRecognition:
        // The library ships beside the program: when it cannot be loaded, no installation
        // from here helps, and the reason names the file.
        c.cause = [&vosk] { return vosk.load_failure(); };
        break;
      case ComponentRole::AudioInput:
        c.info.name = "WASAPI";
        c.cause = [&audio] {
          std::string why;
          audio_capture_works(audio, &why);
          return why;
        };
        break;
      case ComponentRole::WebView:
        c.info.name = "navigateur";
        c.test = {};  // the loopback host is linked in; the browser is the player's
        break;
      case ComponentRole::SyntheticInput:
        c.info.name = "SendInput";
        break;
      case ComponentRole::KeyboardHooks:
        c.info.name = "hook clavier";
        break;
      case ComponentRole::MouseHook:
        c.info.name = "hook souris";
        break;
      case ComponentRole::Joystick:
        c.info.name = "SDL2 (manettes)";
        break;
      case ComponentRole::TrayIcon:
        c.info.name = "Shell_NotifyIcon";
        c.test = [] { return true; };  // linked into the program
        break;
      case ComponentRole::TrayImage:
        c.info.name = "GDI";
        c.test = [] { return true; };  // linked into the program
        break;
    }
    const ComponentInfo info = c.info;
    c.install = [info](std::string* error) { return cannot_install(info, error); };
  }
  return table;
}

}  // namespace quorix
