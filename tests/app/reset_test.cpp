/*
 * Runs the reset through a whole Api on a temporary folder and checks what it leaves on disk, in
 * the log lines and in memory. Two tests rebuild the Api with their own services, start the reset,
 * join its thread and then compare the exact log lines. Their exit_process only stores the status,
 * so the test program survives the end of the reset. The last test calls the file and state part
 * directly while other threads dispatch a text and change a setting.
 */
#include <algorithm>
#include <atomic>
#include <thread>
#include "app/reset_texts.h"
#include "platform/test/recording_process.h"
#include "platform/test/recording_uninstall_registry.h"
#include "support/json_file.h"

#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

class ResetTest : public ApiFixture {};

TEST_F(ResetTest, LeavesAFirstLaunchBehind) {
  error_log.open();
  make_api();
  // The state is moved away from its defaults first, so that a reset that skipped a part would
  // show below: the gain goes from 1.5 back to 1.0 and the name from Nova back to Tarsa.
  api->command_list().add_command({.phrase = "Tir", .keys = "space"});
  api->profiles().create("Combat", true);
  api->assistant().ai_set_name("Nova");
  api->listening_service().set_mic_gain(1.5);
  api->log_error("ancienne erreur");
  write_text(dir / "model" / "am" / "final.mdl", "x");
  write_text(dir / "piper" / "voices" / "v.onnx", "x");
  write_text(dir / "crash_log.txt", "x");
  write_text(dir / "window_config.json", "{}");
  // The overlay settings and the backup are here to be kept: both must read the same after the
  // reset.
  write_text(dir / "overlay_config.json", R"({"enabled": true})");
  write_text(dir / "backups" / "a.zip", "zip");
  write_text(dir / "home" / "Desktop" / "quorix.desktop", "[Desktop Entry]");

  // The launchers come from start-up's services.
  api.reset();
  ApiServices s;
  s.base_dir = dir.path();
  s.clock = &clock;
  s.error_log = &error_log;
  s.diagnostics = &diagnostics;
  s.exit_process = [this](int status) { exit_status = status; };
  s.start_speech_worker = false;
  s.start_daily_backup = false;
  s.desktop_launchers = {dir / "home" / "Desktop" / "quorix.desktop"};
  api = std::make_unique<Api>(std::move(s));
  api->set_window(&window);
  // Start-up may have written to the window too; clearing it leaves only the reset's own lines for
  // the exact comparison.
  window.clear();

  // With false the server is left alone, so no line about it stands between the launcher's and the
  // model's.
  EXPECT_EQ(api->reset().reset_application(false), (Json{{"ok", true}}));
  api->reset().join_for_tests();
  EXPECT_EQ(exit_status.load(), 0);

  std::vector<std::string> lines;
  for (const auto& [line, kind] : log_lines()) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{RESET_STARTED_TEXT, RESET_LAUNCHER_REMOVED_TEXT,
                                             RESET_MODEL_REMOVED_TEXT, RESET_PIPER_REMOVED_TEXT,
                                             RESET_DONE_TEXT}));
  for (const char* gone : {"model", "piper", "crash_log.txt", "window_config.json", "profiles",
                           "profiles_config.json", "home/Desktop/quorix.desktop"})
    EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
  EXPECT_EQ(read_text(dir / "overlay_config.json"), R"({"enabled": true})");
  EXPECT_EQ(read_text(dir / "backups" / "a.zip"), "zip");
  EXPECT_EQ(read_text(dir / "erreurs.log"), "");

  Json ai = read_json_file(dir / "ai_config.json");
  // An assert, because the next line steps past the first key and needs a filled object.
  ASSERT_EQ(ai.size(), 15u);
  EXPECT_EQ(std::next(ai.begin()).key(), "voice");
  EXPECT_EQ(ai["name"], "Tarsa");
  Json audio = read_json_file(dir / "audio_config.json");
  std::vector<std::string> keys;
  for (auto& [k, v] : audio.items()) keys.push_back(k);
  // The order counts as well as the names: listen_mode after mic_gate is not alphabetical, so this
  // pins the order in which the settings are written.
  EXPECT_EQ(keys, (std::vector<std::string>{"input_device", "mic_gain", "mic_gate", "listen_mode",
                                            "listen_hotkey", "kb_layout"}));
  EXPECT_EQ(audio["mic_gain"], 1.0);

  // The next start is a first start.
  api.reset();
  make_api();
  Json state = api->get_state();
  ASSERT_EQ(state["profiles"].size(), 1u);
  EXPECT_EQ(state["profiles"][0]["name"], "Défaut");
  EXPECT_EQ(state["commands"].size(), 5u);
}

// The reset runs on its own thread while the listen thread may still dispatch a text and a
// page may still change a setting: the cooldowns are cleared under the dispatch's lock, and
// the settings' defaults and their file under the setters' lock, so the file ends as memory.
TEST_F(ResetTest, RemovingTheServerTakesItsWindowsStepsBetweenTheShortcutAndTheModel) {
  // One run of the reset: remove is what the user asked, with_registry whether an uninstall
  // registry is supplied, and lines the full log expected.
  struct Case {
    const char* what;
    bool with_registry;
    bool remove;
    std::vector<std::string> lines;
  };
  const std::string start = RESET_STARTED_TEXT;
  const std::string shortcut = RESET_LAUNCHER_REMOVED_TEXT;
  const std::string end = RESET_DONE_TEXT;
  const std::vector<Case> cases = {
      {"asked, on Windows",
       true,
       true,
       {start, shortcut, "Lancement du désinstalleur Ollama...",
        "Dossier de données Ollama supprimé (modèles inclus).", end}},
      {"not asked", true, false, {start, shortcut, end}},
      {"asked, elsewhere", false, true, {start, shortcut, RESET_SERVER_NOT_UNINSTALLED_TEXT, end}},
  };
  for (const auto& c : cases) {
    // Written again in each round, because a round that removes the server deletes this folder.
    write_text(dir / "home" / ".ollama" / "models" / "m", "poids");
    RecordingProcessRunner processes;
    processes.script(R"(C:\Ollama\unins000.exe)", {});
    RecordingUninstallRegistry registry;
    // The registry's command is quoted, while the process check below expects the bare path as the
    // only argument: the quotes must be taken off before the start.
    registry.set_entries(UninstallScope::CurrentUser,
                         {{"Ollama_is1", "Ollama", R"("C:\Ollama\unins000.exe")", ""}});
    // This is the pointer's own reset, which destroys the current Api; api->reset() further down
    // returns the reset service.
    api.reset();
    ApiServices s;
    s.base_dir = dir.path();
    s.clock = &clock;
    s.diagnostics = &diagnostics;
    s.exit_process = [this](int status) { exit_status = status; };
    s.start_speech_worker = false;
    s.start_daily_backup = false;
    s.processes = &processes;
    s.uninstall_registry = c.with_registry ? &registry : nullptr;
    s.ollama_data_dir = dir / "home" / ".ollama";
    api = std::make_unique<Api>(std::move(s));
    api->set_window(&window);
    window.clear();

    api->reset().reset_application(c.remove);
    api->reset().join_for_tests();

    std::vector<std::string> lines;
    for (const auto& [line, kind] : log_lines()) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.what;
    // The data folder goes only when both flags are true: asked without a registry, or with one
    // but not asked, it stays.
    EXPECT_EQ(std::filesystem::exists(dir / "home" / ".ollama"), !(c.with_registry && c.remove))
        << c.what;
    const auto started = processes.started();
    const bool uninstaller_started =
        std::any_of(started.begin(), started.end(), [](const RecordedProcess& p) {
          return p.detached &&
                 p.request.argv == std::vector<std::string>{R"(C:\Ollama\unins000.exe)"};
        });
    EXPECT_EQ(uninstaller_started, c.with_registry && c.remove) << c.what;
  }
}

// The setter and the reset may finish in either order, so the final name is either the default or
// the round's Nova name. The test therefore compares the file with the name in memory instead of a
// fixed value, and repeats the race 30 times.
TEST_F(ResetTest, ResetBesideADispatchAndASetterLeavesTheFileAsTheSettingsInForce) {
  make_api();
  for (int round = 0; round < 30; ++round) {
    std::atomic<bool> done{false};
    std::thread listen([&] {
      while (!done.load()) api->dispatch().handle_text("tarsa scanner");
    });
    std::thread page([&] { api->assistant().ai_set_name("Nova" + std::to_string(round)); });
    // Called on the test's own thread, so there is no reset thread to join.
    api->reset().reset_files_and_state();
    // The setter is joined before done is set, so the listening thread keeps dispatching until
    // both the reset and the setter have finished. The file is read only once all of them have
    // stopped.
    page.join();
    done = true;
    listen.join();
    EXPECT_EQ(read_json_file(dir / "ai_config.json")["name"], api->assistant().assistant_name())
        << round;
  }
}

}  // namespace
}  // namespace quorix::test
