// The game-log service on its own, with a journal and a log of our own: one watcher at
// a time, the options it was made with, and a stop that is told apart from no stop.
#include "app/game_log_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/path_text.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

TEST(GameLogServiceTest, OneWatcherAtATimeFollowsTheGivenLog) {
  TempDir dir;
  const auto log_file = dir / "Game.log";
  write_text(log_file, "");
  SystemClock clock;
  std::vector<std::pair<std::string, std::string>> journal;  // the service's own lines
  auto log = [&](std::string_view text, std::string_view kind) {
    journal.emplace_back(std::string(text), std::string(kind));
  };
  GameLogWatcherOptions options;
  options.search = GameLogSearchEnvironment{};  // nowhere else to look
  options.poll_interval_s = 0.02;
  std::mutex mutex;
  std::vector<std::string> lines;
  options.on_debug_line = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  GameLogSwitches switches{
      .enabled = true, .player_handle = "Pilote", .log_path = path_to_utf8(log_file)};
  GameLogService service(
      clock, log, options, [&] { return switches; }, [](const Json&) {});

  EXPECT_FALSE(service.running());
  EXPECT_FALSE(service.stop());
  service.start();
  switches = GameLogSwitches{};
  service.start();  // one runs already: nothing happens
  EXPECT_TRUE(service.running());
  // The exact wording, once; elsewhere tests compare with the constant.
  EXPECT_EQ(journal,
            (std::vector<std::pair<std::string, std::string>>{{GAME_LOG_STARTED_TEXT, "info"}}));
  // The watcher follows the end of the log from when it opens it: lines are added until one
  // is read.
  EXPECT_TRUE(eventually([&] {
    std::ofstream(log_file, std::ios::app) << "<2026-01-01T00:00:00.000Z> ligne vue\n";
    std::lock_guard lock(mutex);
    return !lines.empty();
  }));
  EXPECT_TRUE(service.stop());
  EXPECT_FALSE(service.running());
  EXPECT_EQ(service.state_block(), "");
  service.close();  // nothing left to close, and nothing said
  EXPECT_EQ(journal.size(), 1u);
}

}  // namespace
}  // namespace quorix::test
