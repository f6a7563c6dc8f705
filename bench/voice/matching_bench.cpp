// Matching a 40-character text against 1,000 command items of 6 distinct triggers each.
//
//   matching_bench [--matching_data_out=FILE] [benchmark options]
//
// With --matching_data_out the generated list, the text and this matcher's results are also
// written to FILE (JSON), for matching_baseline.py to time and check the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "voice/matching.h"

namespace {

using quorix::Json;
using quorix::voice::CommandMatcher;

constexpr std::size_t ITEMS = 1000;
constexpr std::size_t TEXT_LENGTH = 40;
constexpr int REPETITIONS = 15;

// French-looking words from syllables, accents included.
class PhraseMaker {
 public:
  explicit PhraseMaker(unsigned seed) : rng_(seed) {}

  std::string word() {
    static const std::vector<std::string> onsets = {"b",  "c",  "d",  "f",  "g",  "l", "m",
                                                    "n",  "p",  "r",  "s",  "t",  "v", "ch",
                                                    "qu", "tr", "pr", "gr", "bl", "",  ""};
    static const std::vector<std::string> vowels = {"a",  "e",  "i",  "o",  "u",  "é", "è",
                                                    "ou", "ai", "an", "on", "eu", "â", "in"};
    static const std::vector<std::string> codas = {"", "", "", "r", "s", "n", "l", "x", "t"};
    std::string w;
    for (std::size_t s = 1 + pick(3); s > 0; --s) {
      w += onsets[pick(onsets.size())] + vowels[pick(vowels.size())];
    }
    return w + codas[pick(codas.size())];
  }
  // Two to four words, the second one elided ("l'", "d'") when `elided`.
  std::string phrase(bool elided) {
    std::string p = word();
    const std::size_t words = 2 + pick(3);
    for (std::size_t k = 1; k < words; ++k) {
      p += ' ';
      if (k == 1 && elided) p += pick(2) ? "d'" : "l'";
      p += word();
    }
    return p;
  }
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

 private:
  std::mt19937 rng_;
};

struct BenchData {
  Json commands = Json::array();
  std::string text;
  std::string no_match_text;  // as long, made of other words: no trigger reaches the threshold
};

// Each item: a phrase with an apostrophe (3 distinct triggers), a synonym with one (2 more) and
// a synonym without (1 more, listed twice): 6 distinct triggers.
BenchData make_data() {
  PhraseMaker maker(1234);
  BenchData data;
  for (std::size_t k = 0; k < ITEMS; ++k) {
    data.commands.push_back(Json{{"type", "command"},
                                 {"phrase", maker.phrase(true)},
                                 {"keys", "f" + std::to_string(1 + k % 12)},
                                 {"synonyms", {maker.phrase(true), maker.phrase(false)}},
                                 {"hold", false},
                                 {"repeat_count", 1},
                                 {"repeat_delay", 0.1}});
  }
  // A garbled version of one phrase with an apostrophe, padded to the text length by other
  // words: like a misheard command after the wake word.
  const CommandMatcher matcher(data.commands);
  for (;;) {
    std::u32string text =
        quorix::utf8_to_u32(data.commands[maker.pick(ITEMS)]["phrase"].get<std::string>());
    for (std::size_t e = 0; e < 3 && !text.empty(); ++e) {
      text[maker.pick(text.size())] = U"aeiourst"[maker.pick(8)];
    }
    while (text.size() < TEXT_LENGTH) text += U" " + quorix::utf8_to_u32(maker.word());
    text.resize(TEXT_LENGTH);
    data.text = quorix::u32_to_utf8(quorix::trim(text));
    // The fuzzy stage must run: no significant trigger may be contained in the text.
    if (quorix::length_cp(data.text) == TEXT_LENGTH && data.text.find('\'') != std::string::npos &&
        !matcher.find_strict(data.text, true)) {
      break;
    }
  }
  // A question to the assistant that names no command: every ratio stays under 0.6.
  for (;;) {
    std::u32string text = U"dis-moi l'" + quorix::utf8_to_u32(maker.word());
    while (text.size() < TEXT_LENGTH) text += U" " + quorix::utf8_to_u32(maker.word());
    text.resize(TEXT_LENGTH);
    data.no_match_text = quorix::u32_to_utf8(quorix::trim(text));
    if (quorix::length_cp(data.no_match_text) == TEXT_LENGTH &&
        !matcher.find_fuzzy(data.no_match_text).position) {
      return data;
    }
  }
}

const BenchData& data() {
  static const BenchData d = make_data();
  return d;
}

void BM_BuildMatcher(benchmark::State& state) {
  for (auto _ : state) {
    CommandMatcher matcher(data().commands);
    benchmark::DoNotOptimize(matcher);
  }
}
BENCHMARK(BM_BuildMatcher)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

void BM_FindStrict(benchmark::State& state) {
  const CommandMatcher matcher(data().commands);
  for (auto _ : state) benchmark::DoNotOptimize(matcher.find_strict(data().text));
}
BENCHMARK(BM_FindStrict)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

void BM_FindFuzzy(benchmark::State& state) {
  const CommandMatcher matcher(data().commands);
  for (auto _ : state) benchmark::DoNotOptimize(matcher.find_fuzzy(data().text));
}
BENCHMARK(BM_FindFuzzy)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

// The same stage when nothing reaches the threshold: every bound has to be ruled out.
void BM_FindFuzzyNoMatch(benchmark::State& state) {
  const CommandMatcher matcher(data().commands);
  for (auto _ : state) benchmark::DoNotOptimize(matcher.find_fuzzy(data().no_match_text));
}
BENCHMARK(BM_FindFuzzyNoMatch)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

// Without any pruning: the ratio of every distinct trigger against the text and its variant,
// the core of the fuzzy stage as a plain pass would compute it.
void BM_EveryRatio(benchmark::State& state) {
  std::vector<std::u32string> triggers;
  for (const Json& item : data().commands) {
    for (auto& t : quorix::voice::command_trigger_list(item)) {
      if (std::find(triggers.end() - std::min<std::ptrdiff_t>(triggers.size(), 8), triggers.end(),
                    t) == triggers.end()) {
        triggers.push_back(std::move(t));
      }
    }
  }
  const std::u32string text = quorix::utf8_to_u32(data().text);
  const std::u32string variant = quorix::replace_char(text, U'\'', U" ");
  for (auto _ : state) {
    double best = 0.0;
    for (const auto& t : triggers) {
      best = std::max({best, quorix::voice::similarity_ratio(t, text),
                       quorix::voice::similarity_ratio(t, variant)});
    }
    benchmark::DoNotOptimize(best);
  }
  state.counters["ratios"] = static_cast<double>(2 * triggers.size());
}
BENCHMARK(BM_EveryRatio)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

bool write_data(const std::string& path) {
  const CommandMatcher matcher(data().commands);
  const auto position = [](std::optional<std::size_t> p) { return p ? Json(*p) : Json(); };
  const auto fuzzy = matcher.find_fuzzy(data().text);
  const Json out{{"commands", data().commands},
                 {"text", data().text},
                 {"strict", position(matcher.find_strict(data().text))},
                 {"fuzzy", {position(fuzzy.position), fuzzy.ratio}}};
  std::ofstream file(path, std::ios::binary);
  file << out.dump();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view DATA_OPTION = "--matching_data_out=";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(DATA_OPTION)) {
      if (!write_data(std::string(arg.substr(DATA_OPTION.size())))) {
        std::cerr << "cannot write " << arg.substr(DATA_OPTION.size()) << "\n";
        return 1;
      }
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
