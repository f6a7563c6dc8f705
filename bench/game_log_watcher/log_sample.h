/*
 * Builds the log in memory: make_log_lines draws numbers from an Lcg of its own and turns each
 * draw into a line, or a pair of lines, of one kind, until `count` is reached. As the generator
 * starts afresh in each call, the same arguments give the same text. Each string carries its own
 * line end, so callers can join them as they are.
 */
#pragma once
// A realistic mixed Game.log for the benchmarks: mostly ordinary lines of 150 to 250 bytes, a
// few notifications (some over two lines), routes, obstructions, target selections, arrivals
// and handles. Deterministic, so that every run and its CPython twin read the same log.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::bench {

// A small deterministic generator.
struct Lcg {
  std::uint64_t state = 42;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so only the upper 31 bits are
    // given out: 0 to 2^31 - 1.
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// `count` lines (a two-line notification may make it one more), each ended by `line_end`.
inline std::vector<std::string> make_log_lines(int count, std::string_view line_end = "\n") {
  // These carry neither time stamp nor line end; both are added when one is picked. The pick
  // follows the table's size, so a new entry needs no other edit but changes which lines come out.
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
  const std::string end(line_end);
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count) + 8);
  Lcg random;
  int second = 0;
  while (static_cast<int>(lines.size()) < count) {
    // Adding 10 to a remainder below 50 keeps both fields at two digits without padding: `second`
    // 75 gives 12:11:35.
    std::string ts = "<2024-05-01T12:" + std::to_string(10 + (second / 60) % 50) + ":" +
                     std::to_string(10 + second % 50) + ".123Z> ";
    ++second;
    // One draw sets the kind, in thousandths: below 10 is 1 % notifications, 45 to 999 is 95.5 %
    // ordinary lines. The bounds below rise, so the order of the branches matters.
    std::uint32_t roll = random.next() % 1000;
    if (roll < 10) {
      lines.push_back(ts +
                      "[Notice] <SHUDEvent_OnNotification> Added notification \"Contrat "
                      "terminÃ©: \" [" +
                      std::to_string(roll) + "] [Team_CoreGameplay]" + end);
    } else if (roll < 15) {
      lines.push_back(ts + "[Notice] <SHUDEvent_OnNotification> Added notification \"Alerte" + end);
      // Closes the quote opened on the line before, so the two must stay adjacent. When only one
      // line was still wanted, this one brings the result to count + 1.
      lines.push_back(ts + "zone restreinte\" [7] [Team_CoreGameplay]" + end);
    } else if (roll < 20) {
      // The roll also numbers the point: 15 to 19 give 4, 1, 2, 3, 4.
      lines.push_back(ts +
                      "<Player Selected Quantum Target> OnPlayerSelectedQuantumTarget|Player "
                      "has selected point OOC_Stanton_" +
                      std::to_string(roll % 4 + 1) +
                      "_Hurston as their destination [Team_Vehicle][QT]" + end);
    } else if (roll < 25) {
      lines.push_back(ts +
                      "<Route Planner> routing from Port Olisar to ArcCorp Obstructing "
                      "Entity: Yela [Team_Vehicle][QT]" +
                      end);
    } else if (roll < 35) {
      lines.push_back(ts +
                      "[Notice] <Quantum Navigation> Successfully calculated route to "
                      "OOC_Stanton_" +
                      std::to_string(roll % 4 + 1) +
                      "_Hurston fuel estimate 12.5 [Team_Vehicle][QT]" + end);
    } else if (roll < 40) {
      lines.push_back(ts +
                      "[Notice] <Quantum Drive Arrived - Arrived at Final Destination> "
                      "[Team_Vehicle][QT]" +
                      end);
    } else if (roll < 45) {
      lines.push_back(
          ts +
          "<AccountLoginCharacterStatus_Character> Character: createdAt "
          "1700000000 - updatedAt 1700000001 - geid 200 - accountId 100 - "
          "name Pilot_7 - state STATE_CURRENT nickname=\"Pilot_7\" [Team_GameServices]" +
          end);
    } else {
      // Only this branch draws twice, so moving a bound shifts every later line.
      lines.push_back(ts + ORDINARY[random.next() % std::size(ORDINARY)] + end);
    }
  }
  return lines;
}

}  // namespace quorix::bench
