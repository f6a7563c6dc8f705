// Lines per second through the log parser on a realistic mixed log (log_sample.h).
//
//   game_log_watcher_bench                      runs the benchmark
//   game_log_watcher_bench --write-log PATH     writes the same log to PATH (for parse_bench.py)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/game_log_watcher/log_sample.h"
#include "game_log_watcher/game_log_parser.h"

namespace {

constexpr int LINE_COUNT = 200000;

const std::vector<std::string>& log_lines() {
  static const std::vector<std::string> lines = quorix::bench::make_log_lines(LINE_COUNT);
  return lines;
}

// The lines as the watcher hands them to the parser: views into the text as it was read, one
// after the other in memory.
const std::vector<std::string_view>& log_views() {
  static const std::string text = [] {
    std::string all;
    for (const auto& line : log_lines()) all += line;
    return all;
  }();
  static const std::vector<std::string_view> views = [] {
    std::vector<std::string_view> out;
    std::size_t offset = 0;
    for (const auto& line : log_lines()) {
      out.emplace_back(text.data() + offset, line.size());
      offset += line.size();
    }
    return out;
  }();
  return views;
}

template <typename Lines>
void process_all(benchmark::State& state, const Lines& lines) {
  std::int64_t events = 0;
  for (auto _ : state) {
    quorix::GameLogParser parser([&](quorix::Json) { ++events; }, [](const quorix::Json&) {});
    for (const auto& line : lines) parser._process_line(line);
  }
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(lines.size()),
      benchmark::Counter::kIsRate);
  state.counters["events_per_pass"] =
      static_cast<double>(events) / static_cast<double>(state.iterations());
}

void BM_ProcessLine(benchmark::State& state) {
  process_all(state, log_views());
}
BENCHMARK(BM_ProcessLine)->Unit(benchmark::kMillisecond);

// The same lines, each in a string of its own, scattered over 40 MB of heap: most of the time
// then goes to waiting for memory rather than parsing.
void BM_ProcessLineSeparateStrings(benchmark::State& state) {
  process_all(state, log_lines());
}
BENCHMARK(BM_ProcessLineSeparateStrings)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-log") == 0) {
    std::ofstream out(argv[2], std::ios::binary);
    for (const auto& line : log_lines()) out << line;
    return out ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
