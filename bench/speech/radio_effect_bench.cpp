// Throughput of the radio effect on 60 s of 22050 Hz speech-like signal, and the same
// algorithm in plain CPython measured in the same run for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "speech/radio_effect.h"
#include "speech/wav_file.h"

namespace {

constexpr std::uint32_t RATE = 22050;
// 60 * 22050 = 1,323,000 samples.
constexpr std::size_t SAMPLES = 60 * RATE;

// Two sines, at 220 and 1330 Hz. Their amplitudes add up to at most 18000, inside the 16-bit
// range, so the narrowing cast cannot overflow.
std::vector<std::int16_t> test_signal() {
  std::vector<std::int16_t> out(SAMPLES);
  for (std::size_t i = 0; i < SAMPLES; ++i) {
    // The cast comes before the division, which would otherwise drop the fraction of a second.
    const double t = static_cast<double>(i) / RATE;
    out[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 220 * t) +
                                       6000 * std::sin(2 * std::numbers::pi * 1330 * t));
  }
  return out;
}

void BM_RadioEffectSamples(benchmark::State& state) {
  // Made outside the loop, so that the sines are not part of the timing.
  const std::vector<std::int16_t> input = test_signal();
  for (auto _ : state) {
    std::vector<std::int16_t> out = quorix::speech::radio_effect_samples(input, RATE);
    benchmark::DoNotOptimize(out.data());
  }
  // Counting samples as items makes the reported item rate samples per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SAMPLES));
}
BENCHMARK(BM_RadioEffectSamples)->Unit(benchmark::kMillisecond);

// Parsing and rebuilding the file around the same samples.
void BM_RadioEffectWavBytes(benchmark::State& state) {
  const std::vector<std::int16_t> input = test_signal();
  const std::string wav = quorix::speech::make_pcm16_mono_wav(RATE, input);
  for (auto _ : state) {
    auto out = quorix::speech::radio_effect_wav_bytes(wav);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SAMPLES));
}
BENCHMARK(BM_RadioEffectWavBytes)->Unit(benchmark::kMillisecond);

// Samples per second of the fastest of ten runs, which is the one least disturbed by other load. A
// best time of 0.01 s would give 132.3 million.
double best_native_rate() {
  const std::vector<std::int16_t> input = test_signal();
  double best_s = 1e9;
  for (int run = 0; run < 10; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::int16_t> out = quorix::speech::radio_effect_samples(input, RATE);
    benchmark::DoNotOptimize(out.data());
    // Read before `out` goes out of scope: the time includes allocating the result but not freeing
    // it.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best_s = std::min(best_s, elapsed.count());
  }
  return static_cast<double>(SAMPLES) / best_s;
}

// Runs the reference script through the shell and reads its rate back from a temporary file. Gives
// 0.0 when the command fails, the file cannot be read, or its first line lacks the expected
// prefix; main takes that as not available.
double cpython_rate() {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / "quorix_radio_cpython_rate.txt";
  const std::string command = std::string("python3 '") + QUORIX_RADIO_REFERENCE_SCRIPT + "' 3 > '" +
                              out.string() + "' 2>/dev/null";
  double rate = 0.0;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(out);
    std::string line;
    if (std::getline(in, line) && line.starts_with("samples_per_second="))
      rate = std::strtod(line.c_str() + std::string_view("samples_per_second=").size(), nullptr);
  }
  // The error_code overload does not throw, so a failed removal cannot spoil the result.
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so whatever is left is a mistake and stops the
  // run before any measuring.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double native = best_native_rate();
  std::printf("\nradio effect, 60 s at 22050 Hz: C++ %.1f Msamples/s", native / 1e6);
  const double python = cpython_rate();
  // Also keeps the ratio from dividing by zero.
  if (python > 0.0) {
    std::printf(", CPython %.2f Msamples/s, ratio %.0fx\n", python / 1e6, native / python);
  } else {
    std::printf(", CPython not available\n");
  }
  return 0;
}
