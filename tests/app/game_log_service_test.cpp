// The game-log service on its own, with a recording window and a log of our own: one watcher at
// a time, the options it was made with, and a stop that is told apart from no stop.
#include "app/game_log_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "platform/test/recording_window.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

TEST(GameLogServiceTest, OneWatcherAtATimeFollowsTheGivenLog) {
  TempDir dir;
  const auto log = dir / "Game.log";
  write_text(log, "");
  SystemClock clock;
  RecordingWindow window;
  PanelChannel panel;
  panel.set_window(&window);
  GameLogWatcherOptions options;
  options.search = GameLogSearchEnvironment{};  // nowhere else to look
  options.poll_interval_s = 0.02;
  std::mutex mutex;
  std::vector<std::string> lines;
  options.on_debug_line = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  GameLogService service(clock, panel, options, [](const Json&) {});

  EXPECT_FALSE(service.running());
  EXPECT_FALSE(service.stop());
  service.start(std::string("Pilote"), log);
  service.start(std::nullopt, std::nullopt);  // one runs already: nothing happens
  EXPECT_TRUE(service.running());
  // The exact wording, once; elsewhere tests compare with the constant.
  EXPECT_EQ(window.calls_of("appendLog"),
            std::vector<std::string>{
                R"(appendLog("Surveillance du Game.log d\u00e9marr\u00e9e.", "info"))"});
  // The watcher follows the end of the log from when it opens it: lines are added until one
  // is read.
  EXPECT_TRUE(eventually([&] {
    std::ofstream(log, std::ios::app) << "<2026-01-01T00:00:00.000Z> ligne vue\n";
    std::lock_guard lock(mutex);
    return !lines.empty();
  }));
  EXPECT_TRUE(service.stop());
  EXPECT_FALSE(service.running());
  EXPECT_EQ(service.state_block(), "");
  window.clear();
  service.close();  // nothing left to close, and nothing said
  EXPECT_TRUE(window.scripts().empty());
}

}  // namespace
}  // namespace quorix::test
