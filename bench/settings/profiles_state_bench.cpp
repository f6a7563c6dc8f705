// The panel's state with 1,000 profiles of 20 commands each (the active one of 200), as the
// page gets it: the bridge call of get_state and the JSON text of its answer. Beside it, on
// the same folder, its reference: reading every profile file, which every get_state and
// profile operation did before the list was kept in memory; and the start-up that now reads
// them once. The target: get_state well under 50 ms in a release build.
//
//   profiles_state_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/api.h"
#include "support/json_file.h"
#include "tests/common/temp_dir.h"
#include "voice/command_list.h"

namespace {

using quorix::Json;

constexpr int PROFILES = 1000;
constexpr int COMMANDS = 20;
constexpr int ACTIVE_COMMANDS = 200;

Json command_list(int profile, int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    if (i % 10 == 0) list.push_back({{"type", "title"}, {"text", "Groupe " + std::to_string(i)}});
    list.push_back(
        {{"phrase", "commande " + std::to_string(profile) + " numéro " + std::to_string(i)},
         {"keys", "ctrl+" + std::string(1, static_cast<char>('a' + i % 26))},
         {"synonyms", Json::array({"variante " + std::to_string(i), "autre forme"})}});
  }
  return quorix::voice::normalize_commands(list);
}

// One data folder for every benchmark of the run.
struct Folder {
  Folder() {
    std::filesystem::create_directories(dir / "profiles");
    for (int p = 0; p < PROFILES; ++p) {
      const std::string id = "p" + std::to_string(1700000000000LL + p);
      const int count = p == 0 ? ACTIVE_COMMANDS : COMMANDS;
      quorix::write_json_file_atomic(
          dir / "profiles" / (id + ".json"),
          Json{{"name", "Profil " + std::to_string(p)}, {"commands", command_list(p, count)}});
    }
    quorix::write_json_file_atomic(dir / "profiles_config.json",
                                   Json{{"active", "p1700000000000"}});
  }
  quorix::test::TempDir dir;
};

Folder& folder() {
  static Folder f;
  return f;
}

std::unique_ptr<quorix::Api> make_api(quorix::Clock& clock) {
  quorix::ApiServices services;
  services.base_dir = folder().dir.path();
  services.clock = &clock;
  services.start_speech_worker = false;
  services.start_daily_backup = false;
  return std::make_unique<quorix::Api>(std::move(services));
}

void BM_GetStateThroughTheBridge(benchmark::State& state) {
  quorix::FakeClock clock;
  auto api = make_api(clock);
  std::size_t bytes = 0;
  for (auto _ : state) {
    quorix::BridgeResult answer = api->call("get_state", Json::array());
    const std::string text = answer.value.dump(-1, ' ', true, Json::error_handler_t::replace);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["profiles"] = static_cast<double>(api->get_state()["profiles"].size());
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetStateThroughTheBridge)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The reference: what each get_state did before, reading every profile file.
void BM_ListingEveryProfileFile(benchmark::State& state) {
  quorix::FakeClock clock;
  quorix::settings::ProfileStore store(folder().dir.path(), clock);
  for (auto _ : state) {
    auto entries = store.list_profiles();
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_ListingEveryProfileFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Start-up reads every profile once.
void BM_StartUpWithTheProfiles(benchmark::State& state) {
  quorix::FakeClock clock;
  for (auto _ : state) {
    auto api = make_api(clock);
    benchmark::DoNotOptimize(api.get());
  }
}
BENCHMARK(BM_StartUpWithTheProfiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
