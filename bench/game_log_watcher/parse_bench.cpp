// Lines per second through the log parser on a realistic mixed log: mostly ordinary lines, a
// few notifications (some over two lines), routes, obstructions, target selections, arrivals
// and handles.
//
//   game_log_watcher_bench                      runs the benchmark
//   game_log_watcher_bench --write-log PATH     writes the same log to PATH (for parse_bench.py)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "game_log_watcher/game_log_parser.h"

namespace {

constexpr int LINE_COUNT = 200000;

// A small deterministic generator, so that every run parses the same log.
struct Lcg {
  std::uint64_t state = 42;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

std::vector<std::string> make_log() {
  static const char* const ORDINARY[] = {
      "[Notice] <Context Establisher Done> establisher=\"CReplicationModel\" runningTime=12.345 "
      "map=\"megamap\" gamerules=\"SC_Default\" sessionId=\"c0ffee\" [Team_Network][Network]",
      "[Notice] <CEntityComponentInstancedInterior::OnEntityLeaveZone> [InstancedInterior] "
      "OnEntityLeaveZone - InstancedInterior [ship_interior_17] [Team_CoreGameplayFeatures]",
      "<Actor State Dead> Actor 'NPC_Guard_2231' [2231] ejected from zone 'Stanton2' to zone "
      "'Space' [Team_ActorTech][Actor]",
      "[Trace] @session: 'c0ffee' Loading screen visible: 0 [Team_UI][Loading]",
      "<Vehicle Control Flow> CVehicleMovementBase::SetDriver: Local client node [201991] "
      "requesting control token for 'ANVL_Carrack_1337' [Team_VehicleFeatures][Vehicle]",
      "[Notice] <Spawn Flow> CSCPlayerPUSpawningComponent::UnregisterFromExternalSystems: Player "
      "'someone' [201991] lost reservation for spawnpoint [Team_GameServices][Spawning]",
      "<Join PU> address[10.0.0.1] port[64090] shard[pub_use1b_6598014_100] "
      "locationId[-281470681677823] [Team_GameServices][Login]",
  };
  std::vector<std::string> lines;
  lines.reserve(LINE_COUNT + 8);
  Lcg random;
  int second = 0;
  while (static_cast<int>(lines.size()) < LINE_COUNT) {
    std::string ts = "<2024-05-01T12:" + std::to_string(10 + (second / 60) % 50) + ":" +
                     std::to_string(10 + second % 50) + ".123Z> ";
    ++second;
    std::uint32_t roll = random.next() % 1000;
    if (roll < 10) {
      lines.push_back(ts +
                      "[Notice] <SHUDEvent_OnNotification> Added notification \"Contrat "
                      "terminÃ©: \" [" +
                      std::to_string(roll) + "] [Team_CoreGameplay]\n");
    } else if (roll < 15) {
      lines.push_back(ts + "[Notice] <SHUDEvent_OnNotification> Added notification \"Alerte\n");
      lines.push_back(ts + "zone restreinte\" [7] [Team_CoreGameplay]\n");
    } else if (roll < 20) {
      lines.push_back(ts +
                      "<Player Selected Quantum Target> OnPlayerSelectedQuantumTarget|Player "
                      "has selected point OOC_Stanton_" +
                      std::to_string(roll % 4 + 1) +
                      "_Hurston as their destination [Team_Vehicle][QT]\n");
    } else if (roll < 25) {
      lines.push_back(ts +
                      "<Route Planner> routing from Port Olisar to ArcCorp Obstructing "
                      "Entity: Yela [Team_Vehicle][QT]\n");
    } else if (roll < 35) {
      lines.push_back(ts +
                      "[Notice] <Quantum Navigation> Successfully calculated route to "
                      "OOC_Stanton_" +
                      std::to_string(roll % 4 + 1) +
                      "_Hurston fuel estimate 12.5 [Team_Vehicle][QT]\n");
    } else if (roll < 40) {
      lines.push_back(ts +
                      "[Notice] <Quantum Drive Arrived - Arrived at Final Destination> "
                      "[Team_Vehicle][QT]\n");
    } else if (roll < 45) {
      lines.push_back(
          ts +
          "<AccountLoginCharacterStatus_Character> Character: createdAt "
          "1700000000 - updatedAt 1700000001 - geid 200 - accountId 100 - "
          "name Pilot_7 - state STATE_CURRENT nickname=\"Pilot_7\" [Team_GameServices]\n");
    } else {
      lines.push_back(ts + ORDINARY[random.next() % std::size(ORDINARY)] + "\n");
    }
  }
  return lines;
}

const std::vector<std::string>& log_lines() {
  static const std::vector<std::string> lines = make_log();
  return lines;
}

void BM_ProcessLine(benchmark::State& state) {
  const auto& lines = log_lines();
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
BENCHMARK(BM_ProcessLine)->Unit(benchmark::kMillisecond);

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
