#include "app/panel_texts.h"
#include "support/json_file.h"
#include "tests/app/api_fixture.h"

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

// The methods that open a file dialog over the panel.
constexpr const char* DIALOG_METHODS[] = {"export_config",       "import_config",
                                          "browse_model",        "browse_game_log",
                                          "export_commands_csv", "import_commands_csv"};

// No window yet, or a dialog the system cannot show: the call is rejected with the reason, and
// the controller writes no journal line of its own (the page shows the rejection once). Never
// taken for a cancel.
TEST_F(MaintenanceApiTest, DialogsThatCannotOpenRejectTheCall) {
  make_api(/*attach_window=*/false);
  for (const char* method : DIALOG_METHODS) {
    SCOPED_TRACE(method);
    const BridgeResult r = api->call(method, Json::array());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, PANEL_WINDOW_MISSING_TEXT);
  }
  api->set_window(&window);
  const std::string reason = "aucune page du panneau n'est ouverte";
  for (const char* method : DIALOG_METHODS) {
    SCOPED_TRACE(method);
    window.queue_dialog_failure(reason);
    const BridgeResult r = api->call(method, Json::array());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, dialog_failed_text(reason));
  }
  EXPECT_TRUE(log_lines().empty());
  // A cancel stays a cancel.
  window.queue_dialog_answer(std::nullopt);
  const BridgeResult cancelled = api->call("browse_game_log", Json::array());
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value, nullptr);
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
