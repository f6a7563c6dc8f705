#include "app/windows/platform_root.h"

#include <cstdlib>
#include <exception>
#include <iostream>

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
    : desktop_(process_env), speech_engine_({exe_dir}) {}

ApiServices WindowsPlatformRoot::api_services(const std::filesystem::path& base_dir,
                                              ErrorLog* error_log) {
  ApiServices services;
  services.file_sync = &file_sync_;
  services.audio_capture = &audio_capture_;
  services.speech_engine = &speech_engine_;
  services.base_dir = base_dir;
  services.clock = &clock_;
  services.error_log = error_log;
  services.processes = &processes_;
  services.http = &http_;
  // Synthetic input, hooks and joysticks stay null: the controller's features that need them
  // say that they are missing.
  services.desktop = &desktop_;
  services.desktop_launchers = desktop_.launcher_paths();
  services.ollama.fallback_paths = desktop_.tool_fallback_paths("ollama");
  services.exit_process = [](int status) {
    std::cout.flush();
    std::_Exit(status);
  };
  return services;
}

Api::RuntimeComponents WindowsPlatformRoot::input_components() {
  return {};
}

std::vector<RuntimeComponent> WindowsPlatformRoot::component_table() {
  std::vector<RuntimeComponent> table = runtime_components();
  WindowsVoskSpeechEngine& vosk = speech_engine_;
  AudioCapture& audio = audio_capture_;
  auto not_yet = [](RuntimeComponent& c, std::string_view name) {
    c.info.name = name;
    c.test = [] { return false; };
    c.cause = [] { return std::string(WINDOWS_NOT_YET_AVAILABLE); };
  };
  for (RuntimeComponent& c : table) {
    c.info.debian_package = {};
    switch (c.info.role) {
      case ComponentRole::SpeechRecognition:
        c.test = [&vosk] { return vosk.available(); };
        // The library ships beside the program: when it cannot be loaded, no installation
        // from here helps, and the reason names the file.
        c.cause = [&vosk] { return vosk.load_failure(); };
        break;
      case ComponentRole::AudioInput:
        c.info.name = "WASAPI";
        c.test = [&audio] {
          try {
            audio.devices();
            return true;
          } catch (const std::exception&) {
            return false;
          }
        };
        c.cause = [&audio]() -> std::string {
          try {
            audio.devices();
            return {};
          } catch (const std::exception& error) {
            return error.what();
          }
        };
        break;
      case ComponentRole::WebView:
        c.info.name = "navigateur";
        c.test = {};  // the loopback host is linked in; the browser is the player's
        break;
      case ComponentRole::SyntheticInput:
        not_yet(c, "SendInput");
        break;
      case ComponentRole::KeyboardHooks:
        not_yet(c, "hook clavier");
        break;
      case ComponentRole::MouseHook:
        not_yet(c, "hook souris");
        break;
      case ComponentRole::Joystick:
        not_yet(c, "manettes");
        break;
      case ComponentRole::TrayIcon:
        not_yet(c, "Shell_NotifyIcon");
        break;
      case ComponentRole::TrayImage:
        not_yet(c, "GDI");
        break;
    }
    const ComponentInfo info = c.info;
    c.install = [info](std::string* error) { return cannot_install(info, error); };
  }
  return table;
}

}  // namespace quorix
