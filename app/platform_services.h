#pragma once
// What every system's composition root hands the controller in the same way: the facilities it
// made, put in the `ApiServices` fields that each system fills alike, and its input facilities
// in the form the start-up check re-imports. A root adds only what is its own system's.
#include <filesystem>
#include <string>

#include "app/api.h"
#include "app/dependency_check.h"
#include "app/error_log.h"
#include "app/startup.h"
#include "platform/audio_capture.h"
#include "platform/desktop_integration.h"
#include "platform/http_client.h"
#include "platform/input_facilities.h"
#include "platform/process.h"
#include "platform/speech_recognizer.h"
#include "support/clock.h"
#include "support/file_sync.h"

namespace quorix {

// The facilities a root owns; each must outlive the services made from them.
struct PlatformFacilities {
  Clock& clock;
  FileSync& file_sync;
  ProcessRunner& processes;
  HttpClient& http;
  AudioCapture& audio_capture;
  SpeechEngine& speech_engine;
  InputFacilities& inputs;
  DesktopIntegration& desktop;
};

// The controller's services on `facilities`, with the data folder and error log of the run. The
// input facilities are those made so far; the process ends through std::_Exit after the
// standard output is flushed.
ApiServices platform_api_services(const PlatformFacilities& facilities,
                                  const std::filesystem::path& base_dir, ErrorLog* error_log);

// The input facilities made so far, as the controller takes them.
Api::RuntimeComponents runtime_input_components(const InputFacilities& inputs);

// Whether `audio` can list its devices: the dependency check's test of the capture. `why` gets
// the reason when it cannot.
bool audio_capture_works(AudioCapture& audio, std::string* why = nullptr);

// The dependency check's tests that are the same on every system: the speech library loads, the
// capture lists its devices, each input facility can be made. An input facility that the
// session refuses says why: its libraries are linked in, so no package would mend it. Rows of
// other roles are left as they are.
void set_shared_component_test(RuntimeComponent& component, SpeechEngine& speech,
                               AudioCapture& audio, InputFacilities& inputs);

// The start-up options every program starts from: when the check hands over, each input facility
// it could not make is tried once more and all are taken as they are then; the start-up runs on
// `clock` and writes its errors on the standard error.
StartupOptions platform_startup_options(InputFacilities& inputs, Clock& clock);

}  // namespace quorix
