// The reset on its own, with a recording host whose steps may fail: each failure is told in the
// journal and the reset goes on through the rest, in order, to the end of the process.
#include "app/reset_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/reset_texts.h"
#include "platform/test/recording_process.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

TEST(ResetServiceTest, FailedStepsAreToldAndTheResetGoesOnToTheEnd) {
  TempDir dir;
  FakeClock clock;
  RecordingProcessRunner processes;
  std::mutex mutex;
  std::vector<std::string> steps;
  std::vector<std::string> journal;
  // Builds a host callback that records its name before it may throw, so a failing step still
  // counts as run. The inner lambda copies name and fails because they are parameters of step,
  // gone by the time the reset calls it; the mutex and the list are taken by reference.
  const auto step = [&](const char* name, bool fails) {
    return [&, name, fails] {
      {
        std::lock_guard lock(mutex);
        steps.emplace_back(name);
      }
      if (fails) throw std::runtime_error(std::string(name) + " : disque plein");
    };
  };
  ResetHost host{
      .stop_activity = step("stop_activity", true),
      .server_program = [] { return std::nullopt; },
      .restore_default_commands = step("restore_default_commands", true),
      .clear_cooldowns = step("clear_cooldowns", false),
      .stop_game_log = step("stop_game_log", false),
      .reset_assistant_settings = step("reset_assistant_settings", false),
      .reset_audio_settings = step("reset_audio_settings", true),
      .sync_hotkeys = step("sync_hotkeys", false),
      .reset_model_folder = step("reset_model_folder", false),
      .forget_profiles =
          [&](const std::function<void()>& remove_files) {
            // The removal arrives as a callback that the host has to run itself, here after the
            // step is recorded.
            step("forget_profiles", false)();
            remove_files();
          },
      .remove_checklist = [] { return std::optional<std::string>("accès refusé"); },
  };
  write_text(dir / "profiles" / "p1.json", "[]");
  write_text(dir / "window_config.json", "{}");
  // Starts at -1 so that the 0 read at the end can only come from exit_process, which is called
  // from the reset's thread.
  std::atomic<int> exit_status{-1};
  ResetService reset(
      ResetService::Settings{.base_dir = dir.path(),
                             .model_dir = dir / "model",
                             .exit_process = [&](int status) { exit_status = status; }},
      clock, processes, nullptr, std::move(host), [&](std::string_view text, std::string_view) {
        std::lock_guard lock(mutex);
        journal.emplace_back(text);
      });

  // The answer is ok although three steps throw and the checklist removal returns an error text:
  // failures reach the journal, not the caller.
  EXPECT_EQ(reset.reset_application(true), (Json{{"ok", true}}));
  // The lists are read below without the mutex, so the reset's thread must have ended first.
  reset.join_for_tests();

  // Three of these nine throw, and each is still followed by the next one. The server lookup and
  // the checklist removal record nothing here; the latter shows only in the journal.
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "stop_activity", "restore_default_commands", "clear_cooldowns",
                       "stop_game_log", "reset_assistant_settings", "reset_audio_settings",
                       "sync_hotkeys", "reset_model_folder", "forget_profiles"}));
  // A failure to stop is not worth a line: whatever still runs ends with the process.
  EXPECT_EQ(journal,
            (std::vector<std::string>{
                RESET_STARTED_TEXT, RESET_LAUNCHER_REMOVED_TEXT, RESET_SERVER_NOT_UNINSTALLED_TEXT,
                reset_step_failed_text("restore_default_commands : disque plein"),
                reset_step_failed_text("reset_audio_settings : disque plein"),
                reset_removal_failed_text(RESET_CHECKLIST_PART, "accès refusé"), RESET_DONE_TEXT}));
  EXPECT_FALSE(std::filesystem::exists(dir / "profiles"));
  EXPECT_FALSE(std::filesystem::exists(dir / "window_config.json"));
  // The fake clock keeps the requested sleeps, so this proves a single pause, of the exit delay.
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{ResetService::EXIT_DELAY_S}));
  EXPECT_EQ(exit_status.load(), 0);
}

}  // namespace
}  // namespace quorix::test
