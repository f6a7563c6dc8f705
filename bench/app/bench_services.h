#pragma once
// The controller as the benchmarks of the whole path start it: in a folder of their own, without
// the daily backup or the speech worker (not what they look at), never ending the process, its
// diagnostics kept out of the figures.
#include <filesystem>
#include <ostream>

#include "app/api.h"
#include "platform/audio_capture.h"
#include "platform/speech_recognizer.h"
#include "platform/synthetic_input.h"
#include "support/clock.h"

namespace quorix::bench {

// The services on `input`, in `dir` (made here when missing).
inline ApiServices controller_services(const std::filesystem::path& dir, Clock& clock,
                                       SyntheticInput& input, std::ostream& diagnostics) {
  std::filesystem::create_directories(dir);
  ApiServices s;
  s.start_daily_backup = false;
  s.base_dir = dir;
  s.clock = &clock;
  s.input = &input;
  s.diagnostics = &diagnostics;
  s.exit_process = [](int) {};
  s.start_speech_worker = false;
  return s;
}

// The same for the listening path: recognised phrases press keys through `input` and
// `scan_codes`, the microphone is `audio` and the recogniser comes from `engine`.
inline ApiServices listening_services(const std::filesystem::path& dir, Clock& clock,
                                      SyntheticInput& input, ScanCodeSender& scan_codes,
                                      AudioCapture& audio, SpeechEngine& engine,
                                      std::ostream& diagnostics) {
  ApiServices s = controller_services(dir, clock, input, diagnostics);
  s.scan_codes = &scan_codes;
  s.audio_capture = &audio;
  s.speech_engine = &engine;
  return s;
}

// Every recognised command runs at once: no confirmation is asked and no cooldown holds a
// repeated one back. Gives the cooldown the controller kept (its lower bound).
inline double run_commands_at_once(Api& api) {
  api.assistant().ai_toggle_confirm_commands(false);
  return api.assistant().ai_set_trigger_cooldown(0.0).get<double>();
}

}  // namespace quorix::bench
