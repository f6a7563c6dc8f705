// Latency from a recognised utterance to the first key-down that the X server delivers, over the
// whole controller: a private Xvfb, the real XTest input, and a second X client that watches
// the server's raw key events (XInput 2) on a thread of its own and stamps each one when it
// reads it.
//
// Two paths are measured, each over the same number of commands:
//   listen thread: the scripted recogniser, fed a loud block and a silent one through the test
//     capture, ends an utterance; the clock starts when its final result is handed to the listen
//     thread, which then does what it does with real audio (result parsing, speech-mute check,
//     "Reconnu" log line, dispatch, key simulation);
//   handle_text:   the bench thread calls the dispatch directly, as the listen thread does.
// The cooldown is set to its floor (0.5 s) and the commands cycle through twelve phrases, each
// with its own key; one tap takes about 90 ms (two 20 ms pauses around a 50 ms tap), so a
// phrase comes back after more than a second and the cooldown never suppresses one. A command
// whose key does not show within 5 s counts as lost and is reported.
//
// Usage: latency_bench [commands]   (default 1000)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"
#include "bench/app/bench_services.h"
#include "bench/app/key_down_watcher.h"
#include "platform/linux/input/key_names.h"
#include "platform/linux/input/xtest_input.h"
#include "platform/test/audio/fake_audio_capture.h"
#include "platform/test/audio/scripted_speech.h"
#include "platform/test/audio/tapped_speech_engine.h"
#include "platform/test/recording_window.h"
#include "support/clock.h"
#include "tests/platform_input/xvfb_server.h"
#include "voice/command_list.h"

namespace quorix {
namespace {

// A recogniser engine that passes everything to another one and stamps the moment each final
// result is handed over.
class StampingEngine final : public TappedSpeechEngine {
 public:
  // The commands are matched on the open vocabulary, the path this measures.
  explicit StampingEngine(SpeechEngine& inner) : TappedSpeechEngine(inner) { allow_grammar(false); }
  // The stamp of the last final result, once it is newer than `after`.
  std::optional<SteadyTime> wait_result_after(std::uint64_t after, double timeout_s,
                                              std::uint64_t& count) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                      [&] { return results_ > after; }))
      return std::nullopt;
    count = results_;
    return last_;
  }
  std::uint64_t results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }

 protected:
  void tap_final_result(const SpeechRecognizer*, const std::string&, bool) override { stamp(); }

 private:
  void stamp() {
    {
      std::lock_guard lock(mutex_);
      last_ = std::chrono::steady_clock::now();
      ++results_;
    }
    cv_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  SteadyTime last_{};
  std::uint64_t results_ = 0;
};

std::string block_of(std::int16_t sample, int frames = 8000) {
  std::string out;
  out.reserve(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    out.push_back(static_cast<char>(sample & 0xFF));
    out.push_back(static_cast<char>((sample >> 8) & 0xFF));
  }
  return out;
}

// The commands: "commande alpha" presses a, "commande bravo" presses b, ...
constexpr const char* WORDS[] = {"alpha", "bravo", "charlie", "delta",  "echo", "foxtrot",
                                 "golf",  "hotel", "india",   "juliet", "kilo", "lima"};
constexpr const char* KEYS[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
constexpr std::size_t COMMANDS = sizeof(WORDS) / sizeof(WORDS[0]);

std::string phrase_of(std::size_t i) {
  return std::string("commande ") + WORDS[i % COMMANDS];
}
int keycode_of(std::size_t i) {
  return evdev_code_for_key_name(KEYS[i % COMMANDS]).value() + X_KEYCODE_OFFSET;
}

struct Figures {
  std::vector<double> latencies_ms;
  int lost = 0;
};

void print(const char* path, Figures figures) {
  std::vector<double>& v = figures.latencies_ms;
  std::sort(v.begin(), v.end());
  if (v.empty()) {
    std::printf("%-14s no command reached the server (%d lost)\n", path, figures.lost);
    return;
  }
  auto at = [&](double q) {
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5));
    return v[i];
  };
  std::printf(
      "%-14s commands %zu  lost %d  median %.3f ms  p99 %.3f ms  min %.3f ms  max %.3f ms\n", path,
      v.size(), figures.lost, at(0.5), at(0.99), v.front(), v.back());
}

double ms_between(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

int run(std::size_t count) {
  test::XvfbServer xvfb;
  xvfb.set_layout("fr");
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quorix-latency-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "model");

  SystemClock clock;
  XTestInput input(clock, xvfb.display());
  LinuxScanCodeSender scan_codes(input);
  FakeAudioCapture audio;
  ScriptedSpeechEngine scripted(100);
  StampingEngine engine(scripted);
  RecordingWindow window;
  std::ostringstream diagnostics;

  Json commands = Json::array();
  for (std::size_t i = 0; i < COMMANDS; ++i)
    commands.push_back(Json{{"phrase", phrase_of(i)}, {"keys", KEYS[i]}});
  voice::write_commands_file(dir / voice::CONFIG_FILE_NAME, commands);

  Figures via_listen;
  Figures via_handle;
  {
    Api api(bench::listening_services(dir, clock, input, scan_codes, audio, engine, diagnostics));
    api.set_window(&window);
    const double cooldown = bench::run_commands_at_once(api);
    std::printf("cooldown %.2f s, %zu phrases in turn, %zu commands per path\n", cooldown, COMMANDS,
                count);

    KeyDownWatcher watcher(xvfb.display());

    // The listen thread's path.
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) texts.push_back(phrase_of(i));
    scripted.script_texts(texts);
    if (api.listening_service().start_listening((dir / "model").string())["ok"] != true ||
        !audio.wait_for_started_stream(10.0)) {
      std::fprintf(stderr, "listening did not start\n");
      return 1;
    }
    const std::string loud = block_of(3000);
    const std::string silent = block_of(0);
    std::uint64_t results = engine.results();
    for (std::size_t i = 0; i < count; ++i) {
      audio.feed(loud);
      audio.feed(silent);
      std::uint64_t now_results = results;
      std::optional<SteadyTime> start = engine.wait_result_after(results, 5.0, now_results);
      std::optional<SteadyTime> down = watcher.next_down(keycode_of(i), 5.0);
      results = now_results;
      if (!start || !down) {
        ++via_listen.lost;
        watcher.clear();
        continue;
      }
      via_listen.latencies_ms.push_back(ms_between(*start, *down));
    }
    api.listening_service().stop_listening();
    api.listening_service().join_threads_for_tests();
    window.clear();
    // The last phrases of the first path are still in their cooldown.
    std::this_thread::sleep_for(std::chrono::duration<double>(cooldown + 0.1));

    // The dispatch called directly, as the listen thread calls it. The tap has ended (and the
    // key is up) when handle_text returns.
    watcher.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string phrase = phrase_of(i);
      const SteadyTime start = std::chrono::steady_clock::now();
      api.dispatch().handle_text(phrase);
      std::optional<SteadyTime> down = watcher.next_down(keycode_of(i), 5.0);
      if (!down) {
        ++via_handle.lost;
        watcher.clear();
        continue;
      }
      via_handle.latencies_ms.push_back(ms_between(start, *down));
      if (i % 64 == 63) window.clear();
    }
  }
  print("listen thread", via_listen);
  print("handle_text", via_handle);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return via_listen.lost + via_handle.lost == 0 ? 0 : 2;
}

}  // namespace
}  // namespace quorix

int main(int argc, char** argv) {
  std::size_t count = 1000;
  if (argc > 1) count = static_cast<std::size_t>(std::max(1L, std::strtol(argv[1], nullptr, 10)));
  try {
    return quorix::run(count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "latency_bench: %s\n", e.what());
    return 1;
  }
}
