// The whole game-log path at full speed: lines appended to a Game.log that a running watcher
// follows, read, cut into lines, checked, parsed and turned into events. Timed from the moment
// the watcher wakes from its poll pause (the pause itself is not counted) to the event of the
// last line, which is a route of its own.
//
//   game_log_path_bench [--lines N] [--crlf] [--rounds R]
//       prints one line per round: "lines_per_s <figure> events <count>"
//   game_log_path_bench --write-log PATH [--lines N] [--crlf]
//       writes the same lines to PATH (for log_path_bench.py, the CPython twin)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/game_log_watcher/log_sample.h"
#include "game_log_watcher/game_log_watcher.h"
#include "support/clock.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr std::string_view LAST_DESTINATION = "Bench_Last_Line";

// The real clock, except that a poll pause lasts until the bench opens the gate: the watcher
// is caught idle at the end of the file, the lines are appended, and the gate's opening starts
// the timing.
class GateClock final : public quorix::Clock {
 public:
  double now_s() const override { return system_.now_s(); }
  bool sleep_s(double, const quorix::Event* interrupt) override {
    std::unique_lock lock(mutex_);
    ++sleeping_;
    cv_.notify_all();
    while (!open_) {
      if (interrupt && interrupt->is_set()) {
        --sleeping_;
        return true;
      }
      cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
    open_ = false;
    woke_ = Steady::now();
    --sleeping_;
    return false;
  }
  void wait_until_sleeping() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return sleeping_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  Steady::time_point woke() {
    std::lock_guard lock(mutex_);
    return woke_;
  }

 private:
  quorix::SystemClock system_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int sleeping_ = 0;
  bool open_ = false;
  Steady::time_point woke_;
};

std::string log_text(int count, bool crlf) {
  const std::string_view end = crlf ? "\r\n" : "\n";
  std::string text;
  for (const auto& line : quorix::bench::make_log_lines(count - 1, end)) text += line;
  text +=
      "<2024-05-01T13:00:00.000Z> [Notice] <Quantum Navigation> Successfully calculated route "
      "to ";
  text += LAST_DESTINATION;
  text += " fuel estimate 1.0 [Team_Vehicle][QT]";
  text += end;
  return text;
}

std::size_t line_count(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++count;
    }
  }
  return count;
}

struct RoundResult {
  double lines_per_s = 0;
  long events = 0;
};

RoundResult run_round(const fs::path& folder, const std::string& text, std::size_t lines) {
  const fs::path path = folder / "Game.log";
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();

  GateClock clock;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  long events = 0;
  Steady::time_point last_event;
  quorix::GameLogWatcherOptions options;
  options.log_path = path;
  quorix::GameLogWatcher watcher(
      clock,
      [&](const quorix::Json& event) {
        ++events;
        const auto destination = event.find("destination");
        if (destination != event.end() && *destination == LAST_DESTINATION) {
          std::lock_guard lock(mutex);
          last_event = Steady::now();
          done = true;
          done_cv.notify_all();
        }
      },
      options);
  watcher.start();
  clock.wait_until_sleeping();

  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  clock.open();
  {
    std::unique_lock lock(mutex);
    done_cv.wait(lock, [&] { return done; });
  }
  watcher.stop();
  watcher.wait_until_ended_s(60);
  const double seconds = std::chrono::duration<double>(last_event - clock.woke()).count();
  return {static_cast<double>(lines) / seconds, events};
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1'000'000;
  int rounds = 3;
  bool crlf = false;
  const char* write_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--lines" && i + 1 < argc) {
      count = std::max(2, std::atoi(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--crlf") {
      crlf = true;
    } else if (arg == "--write-log" && i + 1 < argc) {
      write_path = argv[++i];
    } else {
      std::cerr << "usage: " << argv[0]
                << " [--lines N] [--crlf] [--rounds R] | --write-log PATH [--lines N] [--crlf]\n";
      return 2;
    }
  }
  const std::string text = log_text(count, crlf);
  if (write_path) {
    std::ofstream out(write_path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out ? 0 : 1;
  }
  const std::size_t lines = line_count(text);

  fs::path folder;
  std::random_device random;
  for (int attempt = 0; folder.empty(); ++attempt) {
    fs::path candidate =
        fs::temp_directory_path() / ("quorix-log-bench-" + std::to_string(random()));
    if (fs::create_directory(candidate)) folder = candidate;
    if (attempt > 100) {
      std::cerr << "no temporary folder\n";
      return 1;
    }
  }
  for (int round = 0; round < rounds; ++round) {
    RoundResult result = run_round(folder, text, lines);
    std::printf("lines_per_s %.0f events %ld lines %zu bytes %zu\n", result.lines_per_s,
                result.events, lines, text.size());
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
