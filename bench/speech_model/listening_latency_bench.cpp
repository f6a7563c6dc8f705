// Latency of a spoken command, from the end of the speech to the key-down that the X server
// delivers, over the whole chain on real components: espeak-ng phrases played into a private
// PulseAudio server's null sink, captured by PortAudio from its monitor, fed by the
// controller's listen thread to the real libvosk with the generated test model, dispatched,
// and pressed through XTest on a private Xvfb, where a second X client stamps each key-down.
//
// Every "Réactivité" value runs with the command grammar and without it (the same model made to
// look as if it took no grammar), side by side in one run, each on a listening run of its own:
//   latency      the five default commands spoken in turn, each after a pause of 0 to 0.5 s
//                (from a fixed seed) so that the speech ends at varied places in its block;
//   pauses       the three two-word commands with a pause of 0.1 to 0.6 s between their words:
//                each must come out whole, as one utterance that presses its key;
//   out of list  everyday French words and phrases that are no command: how many of them still
//                run a command (and how many are logged as heard at all).
//
// Each utterance's time is split in three:
//   block wait   from the last sample of speech to the end of the capture block that holds it,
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
// The cooldown is set to its floor. An utterance whose key does not show within 10 s, or that
// was heard as something else, is counted and reported apart.
//
// Usage: listening_latency_bench [utterances per setting] [settings]
//   utterances default to 30; settings is a comma-separated list among standard, fast,
//   very_fast, each optionally followed by "/free" (without the grammar) or "/grammar"; the
//   default is all six. The model: QUORIX_TEST_MODEL_DIR, else build/test-model, made by
//   scripts/make-test-model.sh.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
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
#include "bench/app/bench_services.h"
#include "bench/app/key_down_watcher.h"
#include "platform/linux/audio/portaudio_capture.h"
#include "platform/linux/audio/vosk_speech.h"
#include "platform/linux/input/key_names.h"
#include "platform/linux/input/xtest_input.h"
#include "platform/test/audio/tapped_capture.h"
#include "platform/test/audio/tapped_speech_engine.h"
#include "platform/test/recording_window.h"
#include "support/clock.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_audio/pulse_server.h"
#include "tests/platform_audio/test_signal.h"
#include "tests/platform_input/xvfb_server.h"
#include "tests/speech_model/speech_model_support.h"
#include "voice/mic_signal.h"
#include "voice/recognition_session.h"

namespace quorix {
namespace {

constexpr int RATE_HZ = 16000;
constexpr std::size_t BLOCK_FRAMES = voice::LISTEN_BLOCK_FRAMES;
constexpr double KEY_TIMEOUT_S = 10.0;
// Samples quieter than this are the phrase's leading or trailing near-silence, not speech.
constexpr int SPEECH_LEVEL = 300;
const test::Voice VOICE{"fr+m8", 165, 42};  // a voice that training never heard

SteadyTime now() {
  return std::chrono::steady_clock::now();
}

double process_cpu_s() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Passes every call to the real capture and keeps, for each block of the stream opened last,
// the moment the callback received it, and the whole stream's samples.
class StampingCapture final : public TappedCapture {
 public:
  using TappedCapture::TappedCapture;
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
  // Forgets the last stream (before a new listening run: its blocks are not the new one's).
  void reset() {
    std::lock_guard lock(mutex_);
    stamps_.clear();
    stream_.clear();
  }

 protected:
  // A new stream: its blocks are not the last one's.
  void tap_open() override { reset(); }
  void tap_block(std::string_view block) override {
    {
      std::lock_guard lock(mutex_);
      stamps_.push_back(now());
      stream_.append(block);
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SteadyTime> stamps_;  // under mutex_
  std::string stream_;              // under mutex_
};

// One final result of a recogniser: which of its accepted blocks ended the utterance, when the
// result came out, and its text as the dispatch gets it.
struct FinalResult {
  std::size_t block = 0;
  SteadyTime at{};
  std::string text;
};

// Passes everything to the real engine, records every final result of the run's first
// recogniser (the one that hears the stream from its first block), and can make the models
// look as if they took no grammar.
class StampingEngine final : public TappedSpeechEngine {
 public:
  using TappedSpeechEngine::TappedSpeechEngine;
  // A new listening run: its first recogniser becomes the one followed.
  void new_run() {
    std::lock_guard lock(mutex_);
    results_.clear();
    followed_ = nullptr;
    accepted_ = 0;
  }
  std::vector<FinalResult> results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }
  // Waits until the followed recogniser has accepted more than `block` blocks: the listen thread
  // has then handled the utterance that block ended.
  bool wait_for_accepted_past(std::size_t block, double timeout_s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                        [&] { return accepted_ > block + 1; });
  }
  // Waits for a final result from `block` on; gives its index.
  std::optional<std::size_t> wait_for_result_from(std::size_t block, std::size_t from_index,
                                                  double timeout_s) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] {
      for (std::size_t i = from_index; i < results_.size(); ++i) {
        if (results_[i].block >= block) {
          found = i;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 protected:
  // The first recogniser of a run is the one followed.
  void tap_recognizer(const SpeechRecognizer* r, bool) override {
    std::lock_guard lock(mutex_);
    if (!followed_) followed_ = r;
  }
  void tap_accepted(const SpeechRecognizer* r) override {
    {
      std::lock_guard lock(mutex_);
      if (r != followed_) return;
      ++accepted_;
    }
    cv_.notify_all();
  }
  void tap_final_result(const SpeechRecognizer* r, const std::string& result,
                        bool grammar) override {
    // As the dispatch will get it: with a grammar, its unknown words are left out.
    std::string text = test::result_text(result);
    if (grammar) {
      std::string kept;
      std::istringstream words(text);
      for (std::string w; words >> w;) {
        if (w != UNKNOWN_WORD) kept += (kept.empty() ? "" : " ") + w;
      }
      text = kept;
    }
    {
      std::lock_guard lock(mutex_);
      if (r != followed_) return;
      results_.push_back(FinalResult{accepted_ - 1, now(), std::move(text)});
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  const SpeechRecognizer* followed_ = nullptr;  // under mutex_
  std::size_t accepted_ = 0;                    // under mutex_
  std::vector<FinalResult> results_;            // under mutex_
};

struct Phrase {
  std::string text;  // as the recogniser gives it
  std::string key;   // of its command, or "" for speech that is no command
  std::filesystem::path wav;
  std::string pcm;                    // the played samples, leading near-silence cut off
  std::size_t speech_end_frames = 0;  // one past the last speech sample of `pcm`
};

// espeak-ng's speech of the words, each trimmed of its quiet ends and followed by `pause_s` of
// silence before the next; nothing when espeak-ng gave no speech.
std::optional<Phrase> make_phrase(const std::vector<std::string>& words, double pause_s,
                                  const std::string& key, const std::filesystem::path& dir) {
  static int count = 0;
  Phrase p;
  p.key = key;
  p.wav = dir / ("phrase" + std::to_string(count++) + ".wav");
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string speech =
        test::trim_quiet_ends(test::render_speech(words[i], VOICE, dir), SPEECH_LEVEL);
    if (speech.size() < 2000) return std::nullopt;
    if (i > 0) p.pcm += test::silence_pcm(pause_s);
    p.pcm += speech;
    p.text += (i ? " " : "") + words[i];
  }
  p.speech_end_frames = p.pcm.size() / 2;
  // Trailing silence in the file too, so that the player's end does not cut the last block.
  if (!test::write_wav(p.wav, p.pcm + test::silence_pcm(0.2))) return std::nullopt;
  return p;
}

struct Sample {
  double block_wait_ms = 0;
  double endpointing_ms = 0;
  double processing_ms = 0;
  double total_ms = 0;
};

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5));
  return v[i];
}

std::vector<double> column(const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> v;
  for (const Sample& s : samples) v.push_back(s.*field);
  return v;
}

void print_row(const char* name, const std::vector<Sample>& samples, double Sample::*field) {
  const std::vector<double> v = column(samples, field);
  std::printf("    %-12s median %7.1f ms   p95 %7.1f ms   min %7.1f ms   max %7.1f ms\n", name,
              percentile(v, 0.5), percentile(v, 0.95), *std::min_element(v.begin(), v.end()),
              *std::max_element(v.begin(), v.end()));
}

double ms_between(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Setting {
  voice::Reactivity reactivity = voice::Reactivity::Fast;
  bool grammar = true;
  std::string name() const {
    return std::string(voice::reactivity_text(reactivity)) + (grammar ? "/grammar" : "/free");
  }
};

struct SettingResult {
  Setting setting;
  std::string mode;  // as the controller reported it
  std::vector<Sample> samples;
  int lost = 0;
  int misheard = 0;
  double cpu_percent = 0;  // of one core, the whole process, over the latency part
  int pause_cases = 0;
  int pause_splits = 0;  // came out in pieces, as something else, or not at all
  int out_cases = 0;
  int out_commands = 0;  // everyday speech that ran a command
  int out_heard = 0;     // everyday speech logged as heard at all
  std::vector<std::string> notes;
};

// Everything one run needs, shared by the settings.
struct Bench {
  test::PulseServer& pulse;
  StampingCapture& capture;
  StampingEngine& engine;
  KeyDownWatcher& watcher;
  RecordingWindow& window;
  Api& api;
  std::filesystem::path model;
};

std::vector<std::string> log_messages(const RecordingWindow& window) {
  std::vector<std::string> out;
  const std::string prefix = "appendLog(";
  for (const std::string& script : window.calls_of("appendLog")) {
    const Json args =
        Json::parse("[" + script.substr(prefix.size(), script.size() - prefix.size() - 1) + "]");
    out.push_back(args.at(0).get<std::string>());
  }
  return out;
}

std::size_t count_from(const std::vector<std::string>& lines, std::size_t from,
                       std::string_view prefix) {
  std::size_t n = 0;
  for (std::size_t i = from; i < lines.size(); ++i) n += lines[i].rfind(prefix, 0) == 0;
  return n;
}

// The journal lines of an utterance that ran a command: "Reconnu : « … » → phrase [KEYS] (100 %)"
// (or "… via Tarsa (61 %)").
std::size_t commands_run(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const std::string& l : lines) {
    const std::size_t arrow = l.find(" → ");
    n += l.rfind("Reconnu : ", 0) == 0 && arrow != std::string::npos &&
         l.find("] ", arrow) != std::string::npos && l.ends_with(" %)") &&
         l.find(" non relancée", arrow) == std::string::npos;
  }
  return n;
}

// What a journal line says was heard: the text between the guillemets of "Reconnu : « … »".
std::string heard_text(const std::string& line) {
  const std::string open = "Reconnu : « ";
  const std::size_t close = line.find(" »", open.size());
  if (line.rfind(open, 0) != 0 || close == std::string::npos) return line;
  return line.substr(open.size(), close - open.size());
}

// Where the phrase's speech ends in the stream, in frames, once it has arrived (the capture
// may lag behind the player a little); nothing when it did not arrive whole.
std::optional<std::size_t> speech_end_in_stream(const Bench& b, const Phrase& p,
                                                std::size_t& searched_frames) {
  const SteadyTime give_up = now() + std::chrono::seconds(3);
  for (;;) {
    const std::string stream = b.capture.stream();
    const auto match = test::find_signal(stream, p.pcm, searched_frames);
    if (match && match->intact_frames >= p.speech_end_frames) {
      searched_frames = match->offset_frames + p.speech_end_frames;
      return searched_frames;
    }
    if (now() > give_up) {
      searched_frames = stream.size() / 2;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Plays a phrase and waits until the utterance that holds its end has been handled; the log
// lines it added, or nothing when it was lost.
std::optional<std::vector<std::string>> play_and_settle(Bench& b, const Phrase& p,
                                                        std::size_t& searched_frames,
                                                        std::size_t& results_seen) {
  const std::size_t lines_before = log_messages(b.window).size();
  if (!b.pulse.play(p.wav)) throw std::runtime_error("paplay failed");
  const auto end = speech_end_in_stream(b, p, searched_frames);
  if (!end) return std::nullopt;
  const std::size_t block = (*end - 1) / BLOCK_FRAMES;
  const auto index = b.engine.wait_for_result_from(block, results_seen, KEY_TIMEOUT_S);
  if (!index) return std::nullopt;
  results_seen = *index + 1;
  b.engine.wait_for_accepted_past(b.engine.results()[*index].block, KEY_TIMEOUT_S);
  const std::vector<std::string> lines = log_messages(b.window);
  return std::vector<std::string>(lines.begin() + lines_before, lines.end());
}

SettingResult run_setting(Bench& b, const Setting& setting, const std::vector<Phrase>& commands,
                          const std::vector<Phrase>& paused, const std::vector<Phrase>& outside,
                          std::size_t count) {
  SettingResult r;
  r.setting = setting;
  b.engine.allow_grammar(setting.grammar);
  b.api.set_reactivity(voice::reactivity_text(setting.reactivity));
  b.engine.new_run();
  b.capture.reset();
  b.window.clear();
  if (b.api.start_listening(b.model.string())["ok"] != true ||
      !b.capture.wait_for_blocks(2, KEY_TIMEOUT_S)) {
    throw std::runtime_error("listening did not start");
  }
  {
    const Json mode = b.api.get_state()["recognitionMode"];
    r.mode = mode.is_string() ? mode.get<std::string>() : "?";
  }
  std::size_t searched_frames = 0;
  std::size_t results_seen = 0;

  // Latency.
  std::mt19937 random(20240601);
  std::uniform_real_distribution<double> pause_s(0.0, 0.5);
  const double cpu0 = process_cpu_s();
  const SteadyTime wall0 = now();
  for (std::size_t i = 0; i < count; ++i) {
    const Phrase& phrase = commands[i % commands.size()];
    const int keycode = evdev_code_for_key_name(phrase.key).value() + X_KEYCODE_OFFSET;
    std::this_thread::sleep_for(std::chrono::duration<double>(pause_s(random)));
    b.watcher.clear();
    if (!b.pulse.play(phrase.wav)) throw std::runtime_error("paplay failed");
    const std::optional<SteadyTime> down = b.watcher.next_down(keycode, KEY_TIMEOUT_S);
    const auto end = speech_end_in_stream(b, phrase, searched_frames);
    if (!end) {
      r.notes.push_back("« " + phrase.text + " » did not arrive whole");
      ++r.lost;
      continue;
    }
    const std::size_t block = (*end - 1) / BLOCK_FRAMES;
    const auto index = b.engine.wait_for_result_from(block, results_seen, 1.0);
    std::optional<FinalResult> result;
    if (index) {
      // The utterance's result: the first from the speech's last block on with any text.
      const auto results = b.engine.results();
      for (std::size_t k = *index; k < results.size(); ++k) {
        if (!results[k].text.empty()) {
          result = results[k];
          results_seen = k + 1;
          break;
        }
      }
    }
    const std::optional<SteadyTime> delivered = b.capture.stamp(block);
    if (!down || !result || !delivered) {
      r.notes.push_back("« " + phrase.text + " » pressed nothing" +
                        (result ? " (heard « " + result->text + " »)" : ""));
      ++r.lost;
      continue;
    }
    if (result->text != phrase.text) {
      r.notes.push_back("« " + phrase.text + " » heard as « " + result->text + " »");
      ++r.misheard;
      continue;
    }
    Sample sample;
    const std::size_t block_end_frame = (block + 1) * BLOCK_FRAMES;
    sample.block_wait_ms = 1000.0 * static_cast<double>(block_end_frame - *end) / RATE_HZ;
    sample.endpointing_ms = ms_between(*delivered, result->at);
    sample.processing_ms = ms_between(result->at, *down);
    sample.total_ms = sample.block_wait_ms + sample.endpointing_ms + sample.processing_ms;
    r.samples.push_back(sample);
  }
  r.cpu_percent = 100.0 * (process_cpu_s() - cpu0) / (ms_between(wall0, now()) / 1000.0);

  // Pauses inside two-word commands: one "Reconnu" line, the whole phrase, its key.
  for (const Phrase& phrase : paused) {
    ++r.pause_cases;
    const auto lines = play_and_settle(b, phrase, searched_frames, results_seen);
    const bool whole =
        lines && count_from(*lines, 0, "Reconnu : ") == 1 &&
        std::any_of(lines->begin(), lines->end(),
                    [&](const std::string& l) {
                      return l.rfind("Reconnu : ", 0) == 0 && heard_text(l) == phrase.text;
                    }) &&
        commands_run(*lines) == 1;
    if (!whole) {
      ++r.pause_splits;
      std::string heard;
      for (const auto& l : lines.value_or(std::vector<std::string>{}))
        if (l.rfind("Reconnu : ", 0) == 0) heard += " « " + heard_text(l) + " »";
      r.notes.push_back("pause: « " + phrase.text + " » came out as" +
                        (heard.empty() ? std::string(" nothing") : heard));
    }
  }

  // Everyday speech that is no command.
  for (const Phrase& phrase : outside) {
    ++r.out_cases;
    const auto lines = play_and_settle(b, phrase, searched_frames, results_seen);
    if (!lines) continue;
    const std::size_t ran = commands_run(*lines);
    r.out_commands += ran > 0;
    r.out_heard += count_from(*lines, 0, "Reconnu : ") > 0;
    for (const auto& l : *lines) {
      if (ran > 0 && l.rfind("Reconnu : ", 0) == 0)
        r.notes.push_back("outside: « " + phrase.text + " » ran a command as " + l.substr(10));
    }
  }

  b.api.stop_listening();
  b.api.join_input_threads_for_tests();
  b.api.join_workers_for_tests();
  return r;
}

std::vector<Setting> parse_settings(const std::string& list) {
  std::vector<Setting> out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    const std::size_t slash = item.find('/');
    const std::string name = item.substr(0, slash);
    const std::string kind = slash == std::string::npos ? "" : item.substr(slash + 1);
    const auto reactivity = voice::reactivity_from_text(name);
    if (!reactivity || (kind != "" && kind != "grammar" && kind != "free"))
      throw std::runtime_error("unknown setting « " + item + " »");
    if (kind != "free") out.push_back({*reactivity, true});
    if (kind != "grammar") out.push_back({*reactivity, false});
  }
  return out;
}

int run(std::size_t count, const std::vector<Setting>& settings) {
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

  const std::vector<std::pair<std::vector<std::string>, std::string>> defaults = {
      {{"train d'atterrissage"}, "n"}, {{"scanner"}, "v"},       {{"poste combustion"}, "shift"},
      {{"mode quantique"}, "b"},       {{"bouclier"}, "insert"},
  };
  const std::vector<std::pair<std::vector<std::string>, std::string>> two_words = {
      {{"train", "d'atterrissage"}, "n"},
      {{"poste", "combustion"}, "shift"},
      {{"mode", "quantique"}, "b"},
  };
  const std::vector<std::string> everyday = {
      "bonjour",
      "merci",
      "fromage",
      "maison",
      "voiture",
      "demain",
      "jardin",
      "fenêtre",
      "chocolat",
      "téléphone",
      "montagne",
      "parapluie",
      "cuisine",
      "soleil",
      "bicyclette",
      "musique",
      "boulangerie",
      "ordinateur",
      "il fait beau aujourd'hui",
      "on mange quoi ce soir",
      "passe-moi le sel",
      "la réunion commence à dix heures",
  };
  std::vector<Phrase> commands, paused, outside;
  auto add = [&](std::vector<Phrase>& to, const std::vector<std::string>& words, double pause,
                 const std::string& key) {
    auto p = make_phrase(words, pause, key, dir.path());
    if (!p) throw std::runtime_error("espeak-ng gave no speech for « " + words.front() + " »");
    to.push_back(std::move(*p));
  };
  for (const auto& [words, key] : defaults) add(commands, words, 0.0, key);
  for (double pause : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) {
    for (const auto& [words, key] : two_words) add(paused, words, pause, key);
  }
  for (const std::string& text : everyday) add(outside, {text}, 0.0, "");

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

  std::vector<SettingResult> results;
  {
    // No commands.json: the program's default list, the one the model was made for.
    Api api(bench::listening_services(dir.path(), clock, input, scan_codes, capture, engine,
                                      diagnostics));
    api.set_window(&window);
    const double cooldown = bench::run_commands_at_once(api);
    std::printf(
        "cooldown %.2f s; per setting: %zu utterances of %zu commands, %zu paused commands, "
        "%zu everyday phrases; blocks of %zu frames; model %s\n",
        cooldown, count, commands.size(), paused.size(), outside.size(), BLOCK_FRAMES,
        model->string().c_str());
    Bench bench{pulse, capture, engine, watcher, window, api, *model};
    for (const Setting& setting : settings) {
      std::fflush(stdout);
      results.push_back(run_setting(bench, setting, commands, paused, outside, count));
      const SettingResult& r = results.back();
      std::printf("\n== %s (mode %s)\n", setting.name().c_str(), r.mode.c_str());
      std::printf("  utterances %zu  measured %zu  lost %d  misheard %d  process CPU %.1f %%\n",
                  count, r.samples.size(), r.lost, r.misheard, r.cpu_percent);
      if (!r.samples.empty()) {
        std::printf("  end of speech to key-down at the X server:\n");
        print_row("block wait", r.samples, &Sample::block_wait_ms);
        print_row("endpointing", r.samples, &Sample::endpointing_ms);
        print_row("processing", r.samples, &Sample::processing_ms);
        print_row("total", r.samples, &Sample::total_ms);
      }
      std::printf("  pauses of 0.1 to 0.6 s inside commands: %d split or lost of %d\n",
                  r.pause_splits, r.pause_cases);
      std::printf("  everyday speech: %d of %d ran a command (%d logged as heard)\n",
                  r.out_commands, r.out_cases, r.out_heard);
      for (const auto& note : r.notes) std::printf("    %s\n", note.c_str());
    }
  }
  std::printf("input overflows %llu\n\n",
              static_cast<unsigned long long>(real_capture.input_overflows()));
  std::printf("%-20s %-8s %9s %9s %5s %9s %7s %9s\n", "setting", "mode", "median", "p95", "lost",
              "misheard", "splits", "outside");
  int failures = 0;
  for (const SettingResult& r : results) {
    const std::vector<double> totals = column(r.samples, &Sample::total_ms);
    std::printf("%-20s %-8s %6.0f ms %6.0f ms %5d %9d %4d/%-2d %4d/%-2d\n",
                r.setting.name().c_str(), r.mode.c_str(),
                totals.empty() ? 0.0 : percentile(totals, 0.5),
                totals.empty() ? 0.0 : percentile(totals, 0.95), r.lost, r.misheard, r.pause_splits,
                r.pause_cases, r.out_commands, r.out_cases);
    failures += r.lost + r.misheard + r.pause_splits;
  }
  return failures == 0 ? 0 : 2;
}

}  // namespace
}  // namespace quorix

int main(int argc, char** argv) {
  std::size_t count = 30;
  if (argc > 1) count = static_cast<std::size_t>(std::max(1L, std::strtol(argv[1], nullptr, 10)));
  int status = 1;
  try {
    const std::string list = argc > 2 ? argv[2] : "standard,fast,very_fast";
    status = quorix::run(count, quorix::parse_settings(list));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "listening_latency_bench: %s\n", e.what());
  }
  quorix::test::PulseServer::instance().stop();
  return status;
}
