#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "support/json_file.h"
#include "support/path_text.h"
#include "tests/app/api_fixture.h"
#include "tests/common/eventually.h"

namespace quorix::test {
namespace {

class GameEventsTest : public ApiFixture {
 protected:
  // A controller whose watchers look for Game.log in an empty home only.
  Api& make_quiet_api() {
    api.reset();
    ApiServices s;
    s.start_daily_backup = false;  // not what this looks at
    s.base_dir = dir.path();
    s.clock = &system_clock;
    s.diagnostics = &diagnostics;
    s.game_log_options.search = GameLogSearchEnvironment{};
    s.game_log_options.search.home = dir / "home";
    // Only the test's folder is searched, never the machine's drives.
    s.game_log_options.search.layout = GameLogSearchEnvironment::Layout::wine_prefixes;
    s.game_log_options.poll_interval_s = 0.02;
    s.start_speech_worker = false;
    if (log_path) s.game_log_options.log_path = *log_path;
    api = std::make_unique<Api>(std::move(s));
    api->set_window(&window);
    return *api;
  }
  // The first journal line that begins with `start`, waited for up to `timeout_s`.
  std::optional<std::string> wait_for_log_start(const std::string& start, double timeout_s) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout_s));
    while (true) {
      for (const auto& l : log_lines())
        if (l.first.rfind(start, 0) == 0) return l.first;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void wait_for_log(const std::string& line) {
    auto found = wait_for_log_start(line, WAIT_S);
    if (!found || *found != line) FAIL() << "no log line " << line;
  }
  // Generous: only waits for something that must happen.
  static constexpr double WAIT_S = 60.0;
  SystemClock system_clock;
  std::optional<std::filesystem::path> log_path;
};

TEST_F(GameEventsTest, NoLogAnywhere) {
  make_quiet_api();
  EXPECT_EQ(api->set_game_log_enabled(true), (Json{{"ok", true}, {"enabled", true}}));
  wait_for_log(
      "Game.log introuvable : aucun préfixe Wine trouvé (WINEPREFIX, ~/Games, Lutris, Bottles, "
      "Steam, ~/.wine). Indique son emplacement dans Système > Journal du jeu.");
  auto lines = log_lines();
  EXPECT_EQ(lines.front(), (std::pair<std::string, std::string>{GAME_LOG_STARTED_TEXT, "info"}));
  EXPECT_EQ(lines.back().second, "error");
  window.clear();
  api->set_game_log_enabled(true);  // a watcher is still set: nothing happens
  EXPECT_TRUE(log_lines().empty());
  api->set_game_log_enabled(false);
  EXPECT_EQ(log_lines().back().first, GAME_LOG_STOPPED_TEXT);
  EXPECT_EQ(read_json_file(dir / "ai_config.json")["game_log_enabled"], false);
}

TEST_F(GameEventsTest, APlaceChosenByThePlayerIsFollowedAndKept) {
  make_quiet_api();
  // A folder named with accents, as a French player's often is.
  const auto live = dir.path() / path_from_utf8("Jeux vidéo") / "SC" / "LIVE";
  std::filesystem::create_directories(live);
  write_text(live / "Game.log", "<2024-01-01T00:00:00.000Z> début\n");
  const std::string log = path_to_utf8(live / "Game.log");
  // A folder stands for the log inside it; the setting survives a restart.
  EXPECT_EQ(api->set_game_log_path("  " + path_to_utf8(live) + " "),
            (Json{{"ok", true}, {"path", log}, {"exists", true}}));
  api->set_game_log_enabled(true);
  wait_for_log("Surveillance de " + log);
  EXPECT_EQ(read_json_file(dir / "ai_config.json")["game_log_path"], log);
  make_quiet_api();
  EXPECT_EQ(api->assistant().ai_get_state()["gameLogPath"], log);
  EXPECT_EQ(api->set_game_log_path((dir / "absent.log").string())["exists"], false);
  // Cleared: the usual places again, and the file holds its fourteen keys once more.
  EXPECT_EQ(api->set_game_log_path(nullptr)["path"], "");
  EXPECT_FALSE(read_json_file(dir / "ai_config.json").contains("game_log_path"));
  EXPECT_EQ(read_json_file(dir / "ai_config.json").size(), 14u);
}

TEST_F(GameEventsTest, EventsBecomeJournalLinesSpeechAndOverlay) {
  make_api();
  api->_on_game_event({{"type", "hud_notification"}, {"text", "  Cargo livré: "}});
  api->_on_game_event({{"type", "hud_notification"}, {"text", ":"}});
  api->_on_game_event({{"type", "hud_notification"}, {"text", "Contrat \n  terminé"}});
  api->_on_game_event({{"type", "zone_change"}, {"zone", nullptr}, {"obstruction_label", nullptr}});
  api->_on_game_event({{"type", "route_set"}, {"destination", nullptr}});
  api->_on_game_event({{"type", "watcher_error"}, {"message", "Game.log introuvable"}});
  api->_on_game_event({{"type", "inconnu"}});
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(log_lines(), (Lines{{hud_notification_text("Cargo livré"), "info"},
                                {hud_notification_text("Contrat terminé"), "info"},
                                {arrival_text(""), "info"},
                                {route_set_text(""), "info"},
                                {"Game.log introuvable", "error"}}));
  // Speech says each line without its leading symbol.
  EXPECT_EQ(api->speech().pending_speech(),
            (std::vector<std::string>{"Cargo livré", "Contrat terminé", "Arrivée à destination",
                                      "Route tracée"}));
  EXPECT_FALSE(api->overlay().last_state().contains("zone"));

  api->set_game_log_announce(false);
  api->_on_game_event({{"type", "hud_notification"}, {"text", "Silence"}});
  EXPECT_EQ(log_lines().back().first, "📢 Silence");
  EXPECT_EQ(api->speech().pending_speech().size(), 4u);
}

TEST_F(GameEventsTest, TheFirstHandleFoundIsKept) {
  make_api();
  api->_on_game_event({{"type", "nickname_detected"}, {"nickname", "Pilot_7"}});
  api->_on_game_event({{"type", "nickname_detected"}, {"nickname", "Autre"}});
  EXPECT_EQ(window.calls_of("gameLogHandleAutoDetected"),
            std::vector<std::string>{R"(gameLogHandleAutoDetected("Pilot_7"))"});
  EXPECT_EQ(read_json_file(dir / "ai_config.json")["game_log_player_handle"], "Pilot_7");
  EXPECT_EQ(api->assistant().ai_get_state()["gameLogPlayerHandle"], "Pilot_7");
}

TEST_F(GameEventsTest, AFollowedLogAnnouncesArrivalsAndRestartsOnAHandleChange) {
  log_path = dir / "Game.log";
  write_text(*log_path, "ligne ancienne\n");
  make_quiet_api();
  api->set_game_log_enabled(true);
  wait_for_log(GAME_LOG_STARTED_TEXT);
  EXPECT_EQ(api->_game_state_block(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  api->set_game_log_player_handle("  Moi ");
  // The stop line, then the start line (the watchers' own lines may come in between).
  auto lines = log_lines();
  auto stop = std::find_if(lines.begin(), lines.end(),
                           [](auto& l) { return l.first == GAME_LOG_STOPPED_TEXT; });
  ASSERT_NE(stop, lines.end());
  EXPECT_NE(
      std::find_if(stop, lines.end(), [](auto& l) { return l.first == GAME_LOG_STARTED_TEXT; }),
      lines.end());
  EXPECT_EQ(api->assistant().ai_get_state()["gameLogPlayerHandle"], "Moi");

  // The new watcher starts at the end of the file, and lines written before it got there are
  // never read: the route and the arrival are written again until they are (the same route
  // again gives no new route line, the same arrival the same one).
  std::optional<std::string> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    std::ofstream(*log_path, std::ios::app)
        << "<2024-05-01T12:00:00.000Z> [Notice] <Quantum Navigation> Successfully calculated "
           "route to OOC_Stanton_1 fuel estimate 3.2 [Team_Vehicle][QT]\n"
        << "<2024-05-01T12:00:01.000Z> [Notice] <Quantum Drive Arrived - Arrived at Final "
           "Destination>\n";
    found = wait_for_log_start("🧭 Arrivée à destination : ", 0.5);
  }
  ASSERT_TRUE(found);
  const std::string arrival = *found;
  std::string label = arrival.substr(std::string("🧭 Arrivée à destination : ").size());
  EXPECT_EQ(api->overlay().last_state()["zone"], label);
  // The journal line comes before the spoken one: wait for the latter.
  const std::string spoken = "Arrivée à destination : " + label;
  EXPECT_TRUE(eventually([&] {
    const auto pending = api->speech().pending_speech();
    return !pending.empty() && pending.back() == spoken;
  })) << "last spoken: "
      << (api->speech().pending_speech().empty() ? "" : api->speech().pending_speech().back());
  std::string block = api->_game_state_block();
  EXPECT_EQ(block.substr(block.rfind('\n') + 1),
            "- Destination/zone la plus récente : OOC_Stanton_1");
}

}  // namespace
}  // namespace quorix::test
