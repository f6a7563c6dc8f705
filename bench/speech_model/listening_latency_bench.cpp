// Latency of a spoken command, from the end of the speech to the key-down that the X server
// delivers, over the whole chain on real components: espeak-ng phrases played into a private
// PulseAudio server's null sink, captured by PortAudio from its monitor, fed by the
// controller's listen thread to the real libvosk with the generated test model, dispatched,
// and pressed through XTest on a private Xvfb, where a second X client stamps each key-down.
//
// Each utterance's time is split in three:
//   block wait   from the last sample of speech to the end of the 0.5 s block that holds it,
//                in stream time: what a real microphone would impose, whatever the host's own
//                buffering;
//   endpointing  from the delivery of that block to the capture callback until the recogniser's
//                final result is out (the recogniser may need the next blocks of silence to
//                decide that the utterance has ended);
//   processing   from the final result to the key-down at the X server (result parsing, the
//                "Reconnu" line, dispatch, matching, key simulation, the X round trip).
// The speech's end is found in the captured stream itself: the played phrase arrives sample for
// sample (the sink runs at the stream's rate and format), so its position is known exactly.
// The clock of the end of speech is the delivery stamp of its block, less the block wait.
//
// The cooldown is set to its floor and the five default commands are spoken in turn, each after
// a pause of 0 to 0.5 s (from a fixed seed) so that the speech ends at varied places in its
// block. An
// utterance whose key does not show within 10 s, or that was heard as something else, is
// counted and reported apart.
//
// Usage: listening_latency_bench [utterances]   (default 60; the model: QUORIX_TEST_MODEL_DIR,
// else build/test-model, made by scripts/make-test-model.sh)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"
#include "bench/app/key_down_watcher.h"
#include "platform/linux/audio/portaudio_capture.h"
#include "platform/linux/audio/vosk_speech.h"
#include "platform/linux/input/key_names.h"
#include "platform/linux/input/xtest_input.h"
#include "platform/test/recording_window.h"
#include "support/clock.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_audio/pulse_server.h"
#include "tests/platform_audio/test_signal.h"
#include "tests/platform_input/xvfb_server.h"
#include "tests/speech_model/speech_model_support.h"

namespace quorix {
namespace {

constexpr int RATE_HZ = 16000;
constexpr std::size_t BLOCK_FRAMES = 8000;
constexpr double KEY_TIMEOUT_S = 10.0;
// Samples quieter than this are the phrase's leading or trailing near-silence, not speech.
constexpr int SPEECH_LEVEL = 300;

SteadyTime now() {
  return std::chrono::steady_clock::now();
}

// Passes every call to the real capture and keeps, for each block its streams deliver, the
// moment the callback received it, and the whole stream's samples.
class StampingCapture final : public AudioCapture {
 public:
  explicit StampingCapture(AudioCapture& real) : real_(real) {}
  std::size_t blocks() const {
    std::lock_guard lock(mutex_);
    return stamps_.size();
  }
  bool wait_for_blocks(std::size_t count, double timeout_s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                        [&] { return stamps_.size() >= count; });
  }
  std::string stream() const {
    std::lock_guard lock(mutex_);
    return stream_;
  }
  std::optional<SteadyTime> stamp(std::size_t block) const {
    std::lock_guard lock(mutex_);
    if (block >= stamps_.size()) return std::nullopt;
    return stamps_[block];
  }

 protected:
  std::vector<AudioDeviceInfo> devices_impl() override { return real_.devices(); }
  std::optional<AudioDeviceInfo> default_input_device_impl() override {
    return real_.default_input_device();
  }
  std::unique_ptr<AudioInputStream> open_input_impl(const AudioStreamRequest& request,
                                                    AudioBlockCallback on_block) override {
    return real_.open_input(request, [this, on_block](std::string_view block) {
      {
        std::lock_guard lock(mutex_);
        stamps_.push_back(now());
        stream_.append(block);
      }
      cv_.notify_all();
      on_block(block);
    });
  }

 private:
  AudioCapture& real_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SteadyTime> stamps_;  // under mutex_
  std::string stream_;              // under mutex_
};

// One final result of the recogniser: which accepted block ended the utterance, when the
// result came out, and its text.
struct FinalResult {
  std::size_t block = 0;
  SteadyTime at{};
  std::string text;
};

// Passes everything to the real engine and records every final result.
class StampingEngine final : public SpeechEngine {
 public:
  explicit StampingEngine(SpeechEngine& inner) : inner_(inner) {}
  std::vector<FinalResult> results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }

 protected:
  bool available_impl() const override { return inner_.available(); }
  std::string missing_component_impl() const override { return inner_.missing_component(); }
  void set_log_level_impl(int level) override { inner_.set_log_level(level); }
  std::shared_ptr<SpeechModel> load_model_impl(const std::filesystem::path& folder) override {
    return std::make_shared<Model>(*this, inner_.load_model(folder));
  }

 private:
  class Recognizer final : public SpeechRecognizer {
   public:
    Recognizer(StampingEngine& owner, std::unique_ptr<SpeechRecognizer> inner)
        : owner_(owner), inner_(std::move(inner)) {}

   protected:
    bool accept_waveform_impl(std::string_view pcm) override {
      ++accepted_;
      return inner_->accept_waveform(pcm);
    }
    std::string final_result_impl() override {
      std::string result = inner_->final_result();
      owner_.record(FinalResult{accepted_ - 1, now(), test::result_text(result)});
      return result;
    }

   private:
    StampingEngine& owner_;
    std::unique_ptr<SpeechRecognizer> inner_;
    std::size_t accepted_ = 0;  // only the listen thread uses a recogniser
  };
  class Model final : public SpeechModel {
   public:
    Model(StampingEngine& owner, std::shared_ptr<SpeechModel> inner)
        : owner_(owner), inner_(std::move(inner)) {}

   protected:
    std::unique_ptr<SpeechRecognizer> create_recognizer_impl(double rate) override {
      return std::make_unique<Recognizer>(owner_, inner_->create_recognizer(rate));
    }

   private:
    StampingEngine& owner_;
    std::shared_ptr<SpeechModel> inner_;
  };
  void record(FinalResult result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }

  SpeechEngine& inner_;
  mutable std::mutex mutex_;
  std::vector<FinalResult> results_;  // under mutex_
};

struct Phrase {
  std::string text;  // the default command's phrase, as the recogniser gives it
  std::string key;
  std::filesystem::path wav;
  std::string pcm;                    // the played samples, leading near-silence cut off
  std::size_t speech_end_frames = 0;  // one past the last speech sample of `pcm`
};

// The phrase's samples from its first audible one, so that its start can be found in a
// capture (espeak-ng opens with silence, which would match anywhere).
std::optional<Phrase> make_phrase(const std::string& text, const std::string& key,
                                  const std::filesystem::path& dir, int index) {
  Phrase p{text, key, dir / ("phrase" + std::to_string(index) + ".wav"), {}, 0};
  const std::string pcm = test::render_speech(text, {"fr+m8", 165, 42}, dir);
  const std::size_t frames = pcm.size() / 2;
  std::size_t first = 0;
  while (first < frames && std::abs(test::sample_at(pcm, first)) < SPEECH_LEVEL) ++first;
  std::size_t last = frames;
  while (last > first && std::abs(test::sample_at(pcm, last - 1)) < SPEECH_LEVEL) --last;
  if (last - first < 1000) return std::nullopt;
  p.pcm = pcm.substr(first * 2);
  p.speech_end_frames = last - first;
  if (!test::write_wav(p.wav, p.pcm)) return std::nullopt;
  return p;
}

struct Sample {
  double block_wait_ms = 0;
  double endpointing_ms = 0;
  double processing_ms = 0;
  double total_ms = 0;
  std::size_t extra_blocks = 0;  // blocks after the one holding the speech's end
};

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5));
  return v[i];
}

void print_row(const char* name, const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> v;
  for (const Sample& s : samples) v.push_back(s.*field);
  std::printf("  %-12s median %7.1f ms   p95 %7.1f ms   min %7.1f ms   max %7.1f ms\n", name,
              percentile(v, 0.5), percentile(v, 0.95), *std::min_element(v.begin(), v.end()),
              *std::max_element(v.begin(), v.end()));
}

double ms_between(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

int run(std::size_t count) {
  if (!std::getenv("QUORIX_TEST_MODEL_DIR"))
    ::setenv("QUORIX_TEST_MODEL_DIR", QUORIX_TEST_MODEL_DEFAULT_DIR, 1);
  std::string why;
  const auto model = test::test_model_dir(why);
  if (!model) {
    std::fprintf(stderr, "listening_latency_bench: %s\n", why.c_str());
    return 1;
  }
  test::PulseServer& pulse = test::PulseServer::instance();
  pulse.start();
  if (!pulse.available()) {
    std::fprintf(stderr, "listening_latency_bench: %s\n", pulse.why().c_str());
    return 1;
  }
  test::XvfbServer xvfb;
  test::TempDir dir;

  const std::vector<std::pair<std::string, std::string>> commands = {
      {"train d'atterrissage", "n"}, {"scanner", "v"},       {"poste combustion", "shift"},
      {"mode quantique", "b"},       {"bouclier", "insert"},
  };
  std::vector<Phrase> phrases;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    auto p = make_phrase(commands[i].first, commands[i].second, dir.path(), static_cast<int>(i));
    if (!p) {
      std::fprintf(stderr, "listening_latency_bench: espeak-ng gave no speech for « %s »\n",
                   commands[i].first.c_str());
      return 1;
    }
    phrases.push_back(std::move(*p));
  }

  SystemClock clock;
  XTestInput input(clock, xvfb.display());
  LinuxScanCodeSender scan_codes(input);
  PortAudioCapture real_capture;
  StampingCapture capture(real_capture);
  VoskSpeechEngine vosk({test::vosk_dir()});
  StampingEngine engine(vosk);
  RecordingWindow window;
  std::ostringstream diagnostics;
  KeyDownWatcher watcher(xvfb.display());

  std::vector<Sample> samples;
  int lost = 0;
  int misheard = 0;
  {
    // No commands.json: the program's default list, the one the model was made for.
    ApiServices s;
    s.start_daily_backup = false;
    s.base_dir = dir.path();
    s.clock = &clock;
    s.input = &input;
    s.scan_codes = &scan_codes;
    s.diagnostics = &diagnostics;
    s.exit_process = [](int) {};
    s.start_speech_worker = false;
    s.audio_capture = &capture;
    s.speech_engine = &engine;
    Api api(std::move(s));
    api.set_window(&window);
    api.ai_toggle_confirm_commands(false);
    const double cooldown = api.ai_set_trigger_cooldown(0.0).get<double>();
    std::printf("cooldown %.2f s, %zu phrases in turn, %zu utterances, model %s\n", cooldown,
                phrases.size(), count, model->string().c_str());

    if (api.start_listening(model->string())["ok"] != true ||
        !capture.wait_for_blocks(2, KEY_TIMEOUT_S)) {
      std::fprintf(stderr, "listening_latency_bench: listening did not start\n");
      return 1;
    }
    std::mt19937 random(20240601);
    std::uniform_real_distribution<double> pause_s(0.0, 0.5);
    std::size_t searched_frames = 0;  // the stream before this is accounted for
    std::size_t results_seen = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Phrase& phrase = phrases[i % phrases.size()];
      const int keycode = evdev_code_for_key_name(phrase.key).value() + X_KEYCODE_OFFSET;
      // A pause of its own before each phrase, so that the end of speech falls anywhere in a
      // block rather than always at the same place.
      std::this_thread::sleep_for(std::chrono::duration<double>(pause_s(random)));
      watcher.clear();
      if (!pulse.play(phrase.wav)) {
        std::fprintf(stderr, "listening_latency_bench: paplay failed\n");
        return 1;
      }
      const std::optional<SteadyTime> down = watcher.next_down(keycode, KEY_TIMEOUT_S);
      // The speech's last block is in by now (or never will be).
      const std::string stream = capture.stream();
      const auto match = test::find_signal(stream, phrase.pcm, searched_frames);
      if (!match || match->intact_frames < phrase.speech_end_frames) {
        std::fprintf(stderr, "utterance %zu: « %s » did not arrive whole\n", i,
                     phrase.text.c_str());
        ++lost;
        searched_frames = stream.size() / 2;
        continue;
      }
      const std::size_t end_frame = match->offset_frames + phrase.speech_end_frames;
      searched_frames = end_frame;
      const std::size_t block = (end_frame - 1) / BLOCK_FRAMES;
      const std::size_t block_end_frame = (block + 1) * BLOCK_FRAMES;
      const std::vector<FinalResult> results = engine.results();
      std::optional<FinalResult> result;
      for (; results_seen < results.size(); ++results_seen) {
        const FinalResult& r = results[results_seen];
        if (r.block >= block && !r.text.empty()) {
          result = r;
          ++results_seen;
          break;
        }
      }
      const std::optional<SteadyTime> delivered = capture.stamp(block);
      if (!down || !result || !delivered) {
        std::fprintf(stderr, "utterance %zu: « %s » pressed nothing within %.0f s%s\n", i,
                     phrase.text.c_str(), KEY_TIMEOUT_S,
                     result ? (" (heard « " + result->text + " »)").c_str() : "");
        ++lost;
        continue;
      }
      if (result->text != phrase.text) {
        std::fprintf(stderr, "utterance %zu: « %s » heard as « %s »\n", i, phrase.text.c_str(),
                     result->text.c_str());
        ++misheard;
        continue;
      }
      Sample sample;
      sample.block_wait_ms = 1000.0 * static_cast<double>(block_end_frame - end_frame) / RATE_HZ;
      sample.endpointing_ms = ms_between(*delivered, result->at);
      sample.processing_ms = ms_between(result->at, *down);
      sample.total_ms = sample.block_wait_ms + sample.endpointing_ms + sample.processing_ms;
      sample.extra_blocks = result->block - block;
      samples.push_back(sample);
    }
    api.stop_listening();
    api.join_input_threads_for_tests();
    api.join_workers_for_tests();
  }
  std::printf("utterances %zu  measured %zu  lost %d  misheard %d  input overflows %llu\n", count,
              samples.size(), lost, misheard,
              static_cast<unsigned long long>(real_capture.input_overflows()));
  if (samples.empty()) return 2;
  std::printf("end of speech to key-down at the X server:\n");
  print_row("block wait", samples, &Sample::block_wait_ms);
  print_row("endpointing", samples, &Sample::endpointing_ms);
  print_row("processing", samples, &Sample::processing_ms);
  print_row("total", samples, &Sample::total_ms);
  std::vector<std::size_t> by_extra;
  for (const Sample& s : samples) {
    if (by_extra.size() <= s.extra_blocks) by_extra.resize(s.extra_blocks + 1, 0);
    ++by_extra[s.extra_blocks];
  }
  std::printf("final result given by the block holding the end of speech");
  for (std::size_t extra = 0; extra < by_extra.size(); ++extra) {
    if (extra > 0) std::printf(", %zu block(s) later", extra);
    std::printf(": %zu", by_extra[extra]);
  }
  std::printf("\n");
  return lost + misheard == 0 ? 0 : 2;
}

}  // namespace
}  // namespace quorix

int main(int argc, char** argv) {
  std::size_t count = 60;
  if (argc > 1) count = static_cast<std::size_t>(std::max(1L, std::strtol(argv[1], nullptr, 10)));
  int status = 1;
  try {
    status = quorix::run(count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "listening_latency_bench: %s\n", e.what());
  }
  quorix::test::PulseServer::instance().stop();
  return status;
}
