#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/json_file.h"
#include "tests/app/api_fixture.h"
#include "tests/maintenance/archive_builder.h"

namespace quorix::test {
namespace {

class MaintenanceApiTest : public ApiFixture {};

TEST_F(MaintenanceApiTest, ExportThenImportThroughTheDialogs) {
  make_api();
  api->command_list().add_command({.phrase = "Tir", .keys = "space"});
  auto archive = dir / "export.zip";
  window.queue_dialog_answer(std::vector<std::string>{archive.string()});
  Json exported = api->call("export_config", Json::array({true})).value;
  EXPECT_EQ(exported["ok"], true) << exported.dump();
  ASSERT_TRUE(std::filesystem::exists(archive));
  EXPECT_EQ(window.dialog_requests().back().kind, DialogKind::Save);

  std::string before = read_text(dir / "commands.json");
  api->command_list().delete_command(-1);
  window.queue_dialog_answer(std::vector<std::string>{archive.string()});
  Json imported = api->call("import_config", Json::array()).value;
  EXPECT_EQ(imported["ok"], true) << imported.dump();
  EXPECT_EQ(read_text(dir / "commands.json"), before);

  window.queue_dialog_answer(std::nullopt);
  Json cancelled = api->call("import_config", Json::array()).value;
  EXPECT_EQ(cancelled["ok"], false);
  EXPECT_EQ(cancelled["error"], nullptr);
}

// How each method that opens a file dialog over the panel answers when the dialog cannot be
// had. The exports and imports answer `ok` false with the reason; the two that pick a path
// answer null without a window (nothing chosen) and reject the call when the system cannot
// show the dialog. None writes a journal line of its own for these: the page shows the answer.
TEST_F(MaintenanceApiTest, DialogsThatCannotOpenAreAnsweredNeverTakenForACancel) {
  struct Case {
    const char* method;
    bool picks_a_path;  // browse_*: null without a window, a rejected call for a dialog failure
  };
  const Case cases[] = {{"export_config", false},       {"import_config", false},
                        {"export_commands_csv", false}, {"import_commands_csv", false},
                        {"browse_model", true},         {"browse_game_log", true}};
  make_api(/*attach_window=*/false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const BridgeResult r = api->call(c.method, Json::array());
    ASSERT_TRUE(r.ok) << r.error;
    if (c.picks_a_path)
      EXPECT_EQ(r.value, nullptr);
    else
      EXPECT_EQ(r.value, (Json{{"ok", false}, {"error", "Fenêtre non initialisée."}}));
  }
  api->set_window(&window);
  const std::string reason = "aucune page du panneau n'est ouverte";
  const std::string text = "Boîte de dialogue impossible à ouvrir : " + reason;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    window.queue_dialog_failure(reason);
    const BridgeResult r = api->call(c.method, Json::array());
    if (c.picks_a_path) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, text);
    } else {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.value, (Json{{"ok", false}, {"error", text}}));
    }
  }
  EXPECT_TRUE(log_lines().empty());
  // A cancel stays a cancel.
  window.queue_dialog_answer(std::nullopt);
  const BridgeResult cancelled = api->call("browse_game_log", Json::array());
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value, nullptr);
}

// A failure past the dialog is answered with its text and written once to the journal, with
// what was being done; an archive with nothing usable is only answered.
TEST_F(MaintenanceApiTest, FailuresOfTheArchiveAreAnsweredAndLoggedOnce) {
  make_api();
  // A target that cannot be replaced: a folder with something in it.
  const auto taken = dir / "pris.zip";
  std::filesystem::create_directories(taken);
  write_text(taken / "garder.txt", "garder");
  const auto damaged = dir / "abime.zip";
  write_text(damaged, "ceci n'est pas une archive");
  const auto empty = dir / "vide.zip";
  write_archive(empty, {ArchiveMember::file("lisez-moi.txt", "bonjour")}, ArchiveFormat::Zip);

  struct Case {
    const char* method;
    std::filesystem::path chosen;
    const char* logged_prefix;  // nullptr: no journal line
  };
  const Case cases[] = {
      {"export_config", taken, "[Erreur] Export de la configuration : "},
      {"export_commands_csv", dir / "pris.csv", "[Erreur] Export des commandes : "},
      {"import_config", damaged, "[Erreur] Import de la configuration : "},
      {"import_config", empty, nullptr},
  };
  std::filesystem::create_directories(dir / "pris.csv" / "dedans");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.chosen.filename().string());
    const std::size_t lines_before = log_lines().size();
    window.queue_dialog_answer(std::vector<std::string>{c.chosen.string()});
    const BridgeResult r = api->call(c.method, Json::array());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["ok"], false);
    ASSERT_TRUE(r.value["error"].is_string()) << r.value.dump();
    const std::string error = r.value["error"].get<std::string>();
    EXPECT_FALSE(error.empty());
    const auto lines = log_lines();
    const std::vector<std::pair<std::string, std::string>> added(lines.begin() + lines_before,
                                                                 lines.end());
    if (c.logged_prefix) {
      EXPECT_EQ(
          added,
          (std::vector<std::pair<std::string, std::string>>{{c.logged_prefix + error, "error"}}));
    } else {
      EXPECT_EQ(error, "Aucun fichier de configuration reconnu dans cette archive.");
      EXPECT_TRUE(added.empty());
    }
  }
  EXPECT_EQ(read_text(taken / "garder.txt"), "garder");
}

TEST_F(MaintenanceApiTest, TheDailyBackupRunsAtStartUp) {
  daily_backup = true;
  make_api();
  api->maintenance().join_for_tests();
  std::size_t archives = 0;
  for (auto& e : std::filesystem::directory_iterator(dir / "backups"))
    archives += e.path().extension() == ".zip";
  EXPECT_EQ(archives, 1u);
}

TEST_F(MaintenanceApiTest, VersionNotesAndAnUpdateCheckWithoutAServer) {
  write_text(dir / "patch_maj.txt", "v0.2.0 — notes\n- une ligne\n");
  make_api();
  EXPECT_EQ(api->get_state()["appVersion"], "0.2.0");
  EXPECT_EQ(api->maintenance().get_patch_notes(), "v0.2.0 — notes\n- une ligne");
  EXPECT_EQ(api->maintenance().check_for_update(),
            (Json{{"available", false},
                  {"checked", false},
                  {"error", "Vérification des mises à jour non configurée."}}));
  EXPECT_EQ(api->maintenance().open_update_url("file:///etc/passwd"), nullptr);
}

}  // namespace
}  // namespace quorix::test
