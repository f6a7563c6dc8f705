/*
 * Checks what the controller tells the page and what it keeps: pushed scripts, the journal, the
 * panel state, erreurs.log, and the answers to the folder and close calls. A logged line goes to
 * the journal and to the window, and an error line also to erreurs.log, but a line logged before a
 * window is attached is lost. Tests that read erreurs.log therefore open error_log before they
 * build the controller, whose start-up may already write to it. The version reading is tested on
 * an update checker alone.
 */
#include <ctime>

#include "app/api_texts.h"
#include "app/profile_texts.h"
#include "platform/test/recording_desktop_integration.h"
#include "platform/test/recording_http.h"
#include "support/data_file.h"
#include "support/json_file.h"
#include "support/local_time.h"
#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

class ChannelTest : public ApiFixture {};

// The instant of a local date and time.
double local_epoch(int year, int month, int day, int hour, int minute, int second) {
  // std::tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime work out whether summer time applies; a fixed 0 would put summer
  // dates an hour off.
  t.tm_isdst = -1;
  return static_cast<double>(std::mktime(&t));
}

TEST_F(ChannelTest, ScriptsArePureAsciiCallsWithJsonArguments) {
  make_api();
  // Fixes the time in the pushed line. It is built from local time and shown in local time, so
  // "09:30:05" holds in any time zone.
  clock.set_s(local_epoch(2025, 3, 14, 9, 30, 5));
  api->_log("Reconnu : « é » 😀 \"q\" \\ \n", "success");
  api->_status("idle", "Prêt");
  api->_status("listening", "Écoute", std::string("micro"));
  api->_flash(3);
  EXPECT_EQ(
      window.scripts(),
      (std::vector<std::string>{
          R"(appendLog("Reconnu : \u00ab \u00e9 \u00bb \ud83d\ude00 \"q\" \\ \n", "success", {"id":1,"time":"09:30:05"}))",
          R"(setStatus("idle", "Pr\u00eat", null))",
          R"(setStatus("listening", "\u00c9coute", "micro"))",
          "flashCommand(3)",
      }));
  for (const auto& s : window.scripts())
    for (unsigned char c : s) EXPECT_LT(c, 0x80);
}

TEST_F(ChannelTest, PushesWithoutAWindowOrToAFailingHostAreDropped) {
  make_api(/*attach_window=*/false);
  api->_log("perdu", "error");
  api->set_window(&window);
  EXPECT_TRUE(window.scripts().empty());
  // A failing host loses the push but not the line: "ignoré" is missing from the window and yet is
  // the first of the two journal lines.
  window.set_failing(true);
  api->_log("ignoré");  // must not throw
  window.set_failing(false);
  api->_log("vu");
  ASSERT_EQ(window.calls_of("appendLog").size(), 1u);
  // Only the beginning is compared, because the id and the time follow.
  EXPECT_TRUE(window.calls_of("appendLog")[0].starts_with(R"(appendLog("vu", "info", )"));
  // The line lost before the window never entered the journal, nor erreurs.log.
  EXPECT_EQ(api->journal_lines().size(), 2u);
  EXPECT_EQ(api->journal_lines()[0]["text"], "ignoré");
}

// The journal keeps the last 500 lines for a page that connects later; error lines, whether
// the program's or the page's own, are in erreurs.log once.
TEST_F(ChannelTest, TheJournalKeepsTheLastLinesAndErrorsGoToTheErrorLogOnce) {
  error_log.open();
  make_api();
  // With the two errors below, 504 lines are logged and 500 kept. Ids 1 to 4 drop out, so index 0
  // holds id 5, index 498 the microphone error with id 503, and index 499 the page error with id
  // 504.
  for (int i = 1; i <= 502; ++i) api->_log("ligne " + std::to_string(i), "info");
  api->_log("[Erreur micro] absent", "error");
  // The page's own error enters the journal but is not pushed back: the last push is still the one
  // with id 503.
  api->log_error("[Erreur page] du script");
  Json lines = api->journal_lines();
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines[0]["text"], "ligne 5");
  EXPECT_EQ(lines[0]["id"], 5);
  EXPECT_EQ(lines[498], (Json{{"id", 503},
                              {"time", lines[498]["time"]},
                              {"text", "[Erreur micro] absent"},
                              {"kind", "error"}}));
  EXPECT_EQ(lines[499]["text"], "[Erreur page] du script");
  // The pushed line carries the same id and time as the kept one.
  const std::string last_push = window.calls_of("appendLog").back();
  EXPECT_NE(last_push.find(R"("id":503)"), std::string::npos);
  EXPECT_EQ(api->call("journal_lines", Json::array()).value, api->journal_lines());
  // Emptied, it goes on with the next ids.
  EXPECT_EQ(api->call("journal_clear", Json::array()).value, (Json{{"ok", true}}));
  EXPECT_EQ(api->journal_lines(), Json::array());
  api->_log("après");
  // Ids go on after the journal is emptied: 504 was the last one used.
  EXPECT_EQ(api->journal_lines()[0]["id"], 505);
  error_log.close();
  const std::string errors = read_text(dir / "erreurs.log");
  // Two line breaks for two errors: the info lines stay out of the file and neither error is
  // written twice.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);
  EXPECT_NE(errors.find("[ERROR] [Erreur micro] absent"), std::string::npos);
  EXPECT_NE(errors.find("[ERROR] [Erreur page] du script"), std::string::npos);
}

TEST_F(ChannelTest, StateHasExactlyThePanelKeys) {
  make_api();
  Json state = api->get_state();
  // The names are compared in order as well. They are not alphabetical, so this also relies on
  // Json keeping the order of insertion.
  std::vector<std::string> keys;
  for (auto& [k, v] : state.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "commands", "modelPath", "listening", "modelReady", "availableVoskModels",
                      "listenMode", "listenHotkey", "listenHotkeyAvailable", "kbLayout",
                      "appVersion", "profiles", "activeProfile", "profileCycleHotkey",
                      "dataNotices", "reactivity", "recognitionMode", "serverUninstall"}));
  EXPECT_EQ(state["dataNotices"], Json::array());
  EXPECT_EQ(state["commands"].size(), 5u);
  EXPECT_EQ(state["modelPath"], (dir / "model").string());
  EXPECT_EQ(state["modelReady"], false);
  EXPECT_EQ(state["availableVoskModels"][0]["id"], "small");
  EXPECT_EQ(state["availableVoskModels"][1]["label"], "Modèle précis");
  EXPECT_EQ(state["listenMode"], "always");
  EXPECT_EQ(state["listenHotkey"], nullptr);
  EXPECT_EQ(state["kbLayout"], "azerty_fr");
  // The fallback version, as there is no patch_maj.txt yet.
  EXPECT_EQ(state["appVersion"], "0.1.2");
  ASSERT_EQ(state["profiles"].size(), 1u);
  EXPECT_EQ(state["profiles"][0]["name"], "Défaut");
  EXPECT_EQ(state["activeProfile"], state["profiles"][0]["id"]);

  // The model counts as ready once its folder holds "am" and "conf"; here both are empty.
  std::filesystem::create_directories(dir / "model" / "am");
  std::filesystem::create_directories(dir / "model" / "conf");
  // The byte order mark and the title line are passed over, "v1.2beta" is cut to 1.2, and the
  // later v0.9.1 is ignored.
  write_text(dir / "patch_maj.txt", "\xEF\xBB\xBFNotes\nv1.2beta du 3 mai\nv0.9.1\n");
  // The same controller sees the new files, so readiness and version are worked out again for each
  // state.
  state = api->get_state();
  EXPECT_EQ(state["modelReady"], true);
  EXPECT_EQ(state["appVersion"], "1.2");
}

// The only profile cannot be read: it is set aside, and the panel and erreurs.log say so.
TEST_F(ChannelTest, AnUnreadableProfileIsSetAsideAndThePanelToldWithoutItsOwnLog) {
  // Written before the controller is built, because the profiles are read at start-up.
  write_text(dir / "profiles" / "broken.json", "{not json");
  error_log.open();
  make_api();
  Json state = api->get_state();
  ASSERT_EQ(state["profiles"].size(), 1u);
  EXPECT_EQ(state["profiles"][0]["name"], "Défaut");
  EXPECT_EQ(state["activeProfile"], state["profiles"][0]["id"]);
  EXPECT_EQ(state["commands"].size(), 5u);
  // The new name depends on the time, so it is computed from the test clock just as the controller
  // is expected to do it.
  const std::string aside =
      "profiles/" + file_name_text(set_aside_name("broken.json", local_time(clock.now_s())));
  EXPECT_EQ(read_text(dir / aside), "{not json");
  ASSERT_EQ(state["dataNotices"].size(), 1u);
  const std::string notice = state["dataNotices"][0];
  // The notice joins three parts in order: what could not be read, where it was put, and the
  // profile made in its place.
  EXPECT_EQ(notice, unreadable_file_text("profiles/broken.json", "JSON non valable à l'octet 3") +
                        set_aside_as_text(aside) +
                        no_readable_profile_text(first_profile_made_text("Défaut", false)));
  // Start-up comes before any page: the controller writes the notice to erreurs.log itself.
  EXPECT_NE(read_text(dir / "erreurs.log").find(notice), std::string::npos);
}

TEST(AppVersion, ReadsTheFirstVersionLine) {
  TempDir dir;
  RecordingHttpClient http;
  RecordingDesktopIntegration desktop;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v1.2.3.4 notes", "1.2.3"}, {"intro\nv10.0\n", "10.0"}, {"v1\nvx.2\n", "0.1.2"},
      {" v1.2\n", "0.1.2"},        {"\r\nv2.3\r\n", "2.3"},    {"", "0.1.2"},
  };
  for (const auto& [text, version] : cases) {
    write_text(dir / "patch_maj.txt", text);
    maintenance::UpdateChecker checker(dir.path(), http, &desktop, {});
    EXPECT_EQ(checker.get_app_version(), version) << text;
  }
  std::filesystem::remove(dir / "patch_maj.txt");
  EXPECT_EQ(maintenance::UpdateChecker(dir.path(), http, &desktop, {}).get_app_version(), "0.1.2");
}

TEST_F(ChannelTest, LogErrorWritesOneDatedLine) {
  error_log.open();
  make_api();
  clock.set_s(1'750'000'000.0);
  EXPECT_EQ(api->log_error("[Erreur] micro « absent »"), (Json{{"ok", true}}));
  // An argument that is not text is written in its JSON form, here 42.
  EXPECT_EQ(api->call("log_error", Json::array({42})).value, (Json{{"ok", true}}));
  std::time_t t = 1'750'000'000;
  char stamp[32];
  // The stamp is expected in local time, so the test builds its own from the same instant.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
  error_log.close();
  EXPECT_EQ(read_text(dir / "erreurs.log"), std::string(stamp) +
                                                " [ERROR] [Erreur] micro « absent »\n" +
                                                std::string(stamp) + " [ERROR] 42\n");
}

TEST_F(ChannelTest, BrowseModelTakesTheFirstFolderChosen) {
  make_api(/*attach_window=*/false);
  // Without a window no dialog can be shown, and the answer is null as if nothing had been chosen.
  EXPECT_EQ(api->browse_model(), nullptr);  // no window yet: nothing chosen
  api->set_window(&window);
  auto before = api->listening_service().model_path();
  // No answer and an empty list of folders are two separate cases; both give null and leave the
  // model path as it was.
  window.queue_dialog_answer(std::nullopt);
  EXPECT_EQ(api->browse_model(), nullptr);
  window.queue_dialog_answer(std::vector<std::string>{});
  EXPECT_EQ(api->browse_model(), nullptr);
  EXPECT_EQ(api->listening_service().model_path(), before);
  // Of two folders only the first is answered, and it also becomes the model path.
  window.queue_dialog_answer(std::vector<std::string>{"/m/un", "/m/deux"});
  EXPECT_EQ(api->browse_model(), "/m/un");
  EXPECT_EQ(api->listening_service().model_path(), "/m/un");
  EXPECT_EQ(window.dialog_requests().back().kind, DialogKind::Folder);
}

TEST_F(ChannelTest, CloseApplicationAnswersThenEndsWithStatusZero) {
  make_api();
  // The answer comes back first; the process is ended by a worker after a pause, so that the page
  // can still receive it.
  EXPECT_EQ(api->close_application(), (Json{{"ok", true}}));
  // The exit status is set by that worker and may only be read after the join.
  api->join_workers_for_tests();
  EXPECT_EQ(exit_status.load(), 0);
  auto sleeps = clock.sleeps();
  // Looks for the pause of 0.3 s among all recorded sleeps, since others may have been recorded as
  // well.
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 0.3), sleeps.end());
}

}  // namespace
}  // namespace quorix::test
