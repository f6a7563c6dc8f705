#pragma once
// The composition root of the Windows build: the one place that names the Windows backends,
// makes them and hands them to the controller as its `ApiServices`, in the same shape as the
// Linux root (app/linux/platform_root.h).
//
// Synthetic input is SendInput, the global hooks are the low-level keyboard and mouse hooks and
// the joysticks are SDL2's, made by the start-up check on its own thread, each on its own. The
// tray and the main window in Edge belong to the desktop mode (app/windows/desktop_mode.h).
//
// Threads: made and used on the main thread; the facilities it owns document their own threads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api.h"
#include "app/dependency_check.h"
#include "app/ollama_installer.h"
#include "platform/windows/input_facilities.h"
#include "platform/windows/uninstall_registry_windows.h"
#include "platform/windows/vosk_speech_windows.h"
#include "platform/windows/wasapi_capture.h"
#include "platform/windows/windows_desktop_integration.h"
#include "platform/windows/windows_file_sync.h"
#include "platform/windows/windows_process_runner.h"
#include "platform/windows/winhttp_client.h"
#include "support/clock.h"

namespace quorix {

// The process's environment as UTF-8, read as the controller's helpers take it.
std::optional<std::string> process_env(std::string_view name);

class WindowsPlatformRoot {
 public:
  // `exe_dir`: where libvosk.dll and its runtime DLLs are looked for.
  explicit WindowsPlatformRoot(const std::filesystem::path& exe_dir);
  WindowsPlatformRoot(const WindowsPlatformRoot&) = delete;
  WindowsPlatformRoot& operator=(const WindowsPlatformRoot&) = delete;

  Clock& clock() { return clock_; }
  InputFacilities& inputs() { return inputs_; }
  // The data folder's rule, the desktop shortcut, the browser and the sound player of Windows;
  // usable from any thread (the shortcut is written on a thread of its own).
  DesktopIntegration& desktop() { return desktop_; }

  // The controller's services on this system's facilities, with the data folder and error log
  // of the run.
  ApiServices api_services(const std::filesystem::path& base_dir, ErrorLog* error_log);

  // The dependency check's table with this build's names and tests; the panel is served to a
  // browser (Edge in desktop mode), so the web view needs no library.
  std::vector<RuntimeComponent> component_table();

 private:
  SystemClock clock_;
  WindowsProcessRunner processes_;
  windows::WindowsDesktopIntegration desktop_;
  WinHttpClient http_;
  WasapiCapture audio_capture_;
  WindowsVoskSpeechEngine speech_engine_;
  WindowsFileSync file_sync_;
  WindowsInputFacilities inputs_;
  windows::WindowsUninstallRegistry uninstall_registry_;
  DownloadingOllamaInstaller ollama_installer_;
};

}  // namespace quorix
