#pragma once
// The composition root of the Linux build: the one place that names the Linux backends, makes
// them and hands them to the controller as its `ApiServices`. The program (app/main.cpp) and
// the text bridge (app/stdio_main.cpp) both start from here, so they run on the same
// facilities; another system's build has a root of its own with the same shape.
//
// Threads: made and used on the main thread; the facilities it owns document their own threads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/api.h"
#include "app/data_folders.h"
#include "app/dependency_check.h"
#include "platform/linux/audio/portaudio_capture.h"
#include "platform/linux/audio/vosk_speech.h"
#include "platform/linux/desktop/xdg_desktop_integration.h"
#include "platform/linux/http_client_curl.h"
#include "platform/linux/input/input_facilities.h"
#include "platform/linux/posix_file_sync.h"
#include "platform/linux/process_posix.h"
#include "support/clock.h"

namespace quorix {

// The WebKitGTK versions this build was written for: 2.x.
inline constexpr std::pair<int, int> WEBKIT_VERSION_BOUND{3, 0};

// The process's environment, read as the controller's helpers take it.
std::optional<std::string> process_env(std::string_view name);
// The folder of the running executable; the current folder when it cannot be told.
std::filesystem::path executable_dir();
// Settings that libraries read from the environment, set before any thread exists (setenv is
// not safe beside readers of the environment); a value already set is kept.
void prepare_process_environment();

class LinuxPlatformRoot {
 public:
  // `exe_dir`: where the speech library is looked for beside the program.
  explicit LinuxPlatformRoot(const std::filesystem::path& exe_dir);
  // The data folder by this desktop's rules, told before the facilities are made (the audio
  // library starts with them, and a second start on a folder in use must leave first).
  static std::filesystem::path data_dir(const std::filesystem::path& exe_dir);
  LinuxPlatformRoot(const LinuxPlatformRoot&) = delete;
  LinuxPlatformRoot& operator=(const LinuxPlatformRoot&) = delete;

  Clock& clock() { return clock_; }
  InputFacilities& inputs() { return inputs_; }
  // Folders, launchers, the browser and the sound player of this desktop; usable from any
  // thread (the launchers are written on a thread of their own).
  DesktopIntegration& desktop() { return desktop_; }

  // The controller's services on this system's facilities, with the data folder and error log
  // of the run. The input facilities are those made so far (inputs().make_all() makes them).
  ApiServices api_services(const std::filesystem::path& base_dir, ErrorLog* error_log);

  // The dependency check's table with this build's tests: the libraries are linked in, so each
  // test tries the facility itself. `native_host`: the desktop web view is used, whose library
  // version `webkit_version` is checked against WEBKIT_VERSION_BOUND.
  std::vector<RuntimeComponent> component_table(bool native_host,
                                                std::optional<std::string> webkit_version);

 private:
  SystemClock clock_;
  PosixProcessRunner processes_;
  XdgDesktopIntegration desktop_;
  CurlHttpClient http_;
  PortAudioCapture audio_capture_;
  VoskSpeechEngine speech_engine_;
  LinuxInputFacilities inputs_;
  PosixFileSync file_sync_;
};

}  // namespace quorix
