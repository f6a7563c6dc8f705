// The text bridge program: the controller served over lines of standard input and output
// (see app/stdio_bridge.h), with the same Linux facilities as the program itself.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/api.h"
#include "app/error_log.h"
#include "app/stdio_bridge.h"
#include "platform/linux/audio/portaudio_capture.h"
#include "platform/linux/audio/vosk_speech.h"
#include "platform/linux/http_client_curl.h"
#include "platform/linux/input/input_facilities.h"
#include "platform/linux/input/linux_synthetic_input.h"
#include "platform/linux/posix_file_sync.h"
#include "platform/linux/process_posix.h"

namespace {

std::filesystem::path base_dir() {
  if (const char* dir = std::getenv("QUORIX_BASE_DIR"); dir && *dir) return dir;
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

int main() {
  using namespace quorix;
  // The joystick layer must never open a window of its own; a value already set is kept.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  auto dir = base_dir();
  std::filesystem::create_directories(dir);
  SystemClock clock;
  ErrorLog error_log(dir / ERROR_LOG_FILE_NAME, clock);
  error_log.open();

  PosixProcessRunner processes;
  CurlHttpClient http;
  std::unique_ptr<LinuxSyntheticInput> input = make_synthetic_input(clock);
  std::unique_ptr<LinuxScanCodeSender> scan_codes;
  if (input) scan_codes = std::make_unique<LinuxScanCodeSender>(*input);

  std::unique_ptr<KeyboardHook> keyboard_hook = make_keyboard_hook();
  std::unique_ptr<MouseHook> mouse_hook = make_mouse_hook();
  std::unique_ptr<JoystickLayer> joysticks = make_joystick_layer();
  PortAudioCapture audio_capture;
  std::error_code exe_ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", exe_ec);
  VoskSpeechEngine speech_engine(vosk_search_dirs(exe_ec ? dir : exe.parent_path()));

  PosixFileSync file_sync;
  ApiServices services;
  services.file_sync = &file_sync;
  services.keyboard_hook = keyboard_hook.get();
  services.mouse_hook = mouse_hook.get();
  services.joysticks = joysticks.get();
  services.audio_capture = &audio_capture;
  services.speech_engine = &speech_engine;
  services.base_dir = dir;
  services.clock = &clock;
  services.error_log = &error_log;
  services.processes = &processes;
  services.http = &http;
  services.input = input.get();
  services.scan_codes = scan_codes.get();
  if (const char* home = std::getenv("HOME"); home && *home) {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path applications =
        (data && *data ? std::filesystem::path(data)
                       : std::filesystem::path(home) / ".local/share") /
        "applications";
    services.desktop_launchers = {applications / "quorix.desktop",
                                  std::filesystem::path(home) / "Desktop" / "quorix.desktop"};
  }
  services.ollama.fallback_paths =
      assistant::default_ollama_fallback_paths([](std::string_view name) {
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
      });
  services.exit_process = [](int status) {
    std::cout.flush();
    std::_Exit(status);
  };
  Api api(std::move(services));
  StdioWindow window(std::cout);
  api.set_window(&window);
  std::cerr << "QUORIX " << api.get_app_version() << " — dossier " << dir.string()
            << " — une commande par ligne (ex. : get_state, say train d'atterrissage)\n";
  run_stdio_bridge(api, std::cin, std::cout);
  api.set_window(nullptr);
  return 0;
}
