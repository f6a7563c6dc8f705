#pragma once
// The speech worker's test harness: a base folder with the engine and one voice, the settings
// and the log, shared by the tests on the recording runner and those on real children.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/test/recording_desktop_integration.h"
#include "platform/test/recording_process.h"
#include "speech/speech_worker.h"
#include "speech/wav_file.h"
#include "support/clock.h"
#include "tests/common/temp_dir.h"

namespace quorix::speech {
namespace {

namespace fs = std::filesystem;

const std::string VOICE = "fr_FR-tom-medium";
const std::string PLAYER = "/usr/bin/paplay";

inline std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i ? " mot" : "mot";
  return text;
}

inline std::string tone_wav() {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 2000; ++i)
    samples.push_back(static_cast<std::int16_t>((i % 40) * 500 - 10000));
  return make_pcm16_mono_wav(16000, samples);
}

// The engine as the recording runner plays it: writes a WAV file at its "--output_file".
inline ScriptedProcess engine_writing(std::string bytes) {
  ScriptedProcess engine;
  engine.on_start = [bytes](const ProcessRequest& request) {
    test::write_text(request.argv.at(4), bytes);
  };
  return engine;
}

struct LogLine {
  std::string line;
  std::string kind;
};

// A base folder with the engine and one voice, the settings and the log.
class SpeechWorkerHarness {
 public:
  SpeechWorkerHarness() {
    test::write_text(piper_exe_path(dir.path()), "engine");
    test::write_text(piper_voices_dir(dir.path()) / (VOICE + ".onnx"), "model");
    settings.piper_voice = VOICE;
  }

  std::unique_ptr<SpeechWorker> make_worker(ProcessRunner& runner,
                                            double synthesis_timeout_s = 60.0) {
    SpeechWorkerConfig config;
    config.base_dir = dir.path();
    config.synthesis_timeout_s = synthesis_timeout_s;
    // The desktop plays with paplay where the runner finds it, as a desktop that has it does.
    std::optional<std::filesystem::path> player = runner.which("paplay");
    desktop.set_player(player ? std::optional<std::vector<std::string>>({player->string()})
                              : std::nullopt);
    config.desktop = &desktop;
    return std::make_unique<SpeechWorker>(
        config, runner, clock,
        [this] {
          std::lock_guard lock(mutex);
          return settings;
        },
        [this](const std::string& line, std::string_view kind) {
          std::lock_guard lock(mutex);
          log.push_back({line, std::string(kind)});
        });
  }
  std::vector<LogLine> log_lines() {
    std::lock_guard lock(mutex);
    return log;
  }
  void set_voice(std::optional<std::string> voice) {
    std::lock_guard lock(mutex);
    settings.piper_voice = std::move(voice);
  }
  // Files left in the base folder other than the engine's folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename() != "piper") names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::string engine() const { return piper_exe_path(dir.path()).string(); }

  test::TempDir dir;
  FakeClock clock;
  RecordingDesktopIntegration desktop;
  std::mutex mutex;
  SpeechSettings settings;
  std::vector<LogLine> log;
};

}  // namespace
}  // namespace quorix::speech
