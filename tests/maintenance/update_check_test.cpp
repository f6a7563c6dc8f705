/*
 * Runs the update checker against a loopback HTTP server, a temporary data folder and a desktop
 * that records addresses instead of opening them. Version parsing and comparison are checked first
 * as plain functions. The fixture tests then write patch_maj.txt, build a checker over the
 * fixture's client, desktop and log callback, and compare both the returned value and the log
 * lines. Those lines add up in the fixture for the length of a test, so a test either clears them
 * between cases or counts them from its start.
 */
#include "maintenance/update_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "native_backends.h"
#include "platform/test/recording_desktop_integration.h"
#include "tests/common/temp_dir.h"
#include "tests/platform/loopback_http_server.h"

namespace quorix::maintenance {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// One call of the checker's log callback, kept as owned strings. The kinds expected in these tests
// are "info", "success" and "error".
struct LogLine {
  std::string msg;
  std::string kind;
};

// A version compares as its list of digit runs, from left to right. 0.10.0 beats 0.9.3 because 10
// is greater than 9, and a list that merely begins the other is lower, so 1.2.0 is newer than 1.2.
// Letters only separate numbers: "2.0-beta1" reads as 2, 0, 1 and therefore counts as newer than
// 2.0.
TEST(VersionKey, ComparesNumbersAsIntegersAndShorterKeysLower) {
  struct Case {
    std::string remote;
    std::string local;
    bool newer;
  };
  // The last two rows hold numbers too large for a 64-bit integer, so a key that converted its
  // parts to one would overflow. In the last row the 21-digit part is the greater one, although it
  // sorts first as plain text because "1" comes before "9".
  const std::vector<Case> cases = {
      {"0.10.0", "0.9.3", true},
      {"0.9.3", "0.10.0", false},
      {"1.2.0", "1.2", true},
      {"1.2", "1.2.0", false},
      {"1.2.3", "1.2.3", false},
      {"1.02", "1.2", false},
      {"1.2.10", "1.2.9", true},
      {"v2", "1.9.9", true},
      {"2.0-beta1", "2.0", true},
      {"abc", "0", false},
      {"", "0.0.1", false},
      {"99999999999999999999999", "99999999999999999999998", true},
      {"1.100000000000000000000", "1.99999999999999999999", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(version_is_newer(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
  }
  // A missing version reads as the single part 0 rather than as an empty list. Leading zeros are
  // dropped, so 03 becomes 3 and 000 becomes 0, which lets equal numbers compare equal as strings.
  EXPECT_EQ(_version_tuple(std::nullopt).parts, std::vector<std::string>{"0"});
  EXPECT_EQ(_version_tuple("v1.2beta03").parts, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(_version_tuple("version 000"), _version_tuple("0"));
}

TEST(PatchNotesVersion, FirstLineStartingWithAVersion) {
  // Indented lines are passed over, which is why " v1.2\n\tv1.3\nv1.4" gives 1.4. In the row that
  // ends in 2.5, the earlier lines fail for want of a second number, for a missing first number,
  // for the capital V and for the word after the v. A byte order mark before the first line does
  // not count as a character.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"v0.2.0 — Commandes vocales\n- détail", "0.2.0"},
      {"\xEF\xBB\xBFv1.2\n", "1.2"},
      {"Notes de version\n\nv3.4.5 (mars)\nv3.4.4\n", "3.4.5"},
      {"v1.2.3.4 test", "1.2.3"},
      {"v1.2beta", "1.2"},
      {"v1.2\r\nv1.1", "1.2"},
      {" v1.2\n\tv1.3\nv1.4", "1.4"},
      {"v1\nv1.\nv.1\nV2.0\nversion 3.0\nv2.5", "2.5"},
      {"", std::nullopt},
      {"aucune version ici", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(version_in_patch_notes(text), expected) << text;
  }
}

// The checkers made here hold a pointer to desktop_ and a callback that captures the fixture, so
// they must not outlive it. Local variables in the test bodies meet that rule.
class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateChecker make(std::string host, double timeout_s = UPDATE_CHECK_TIMEOUT_S) {
    UpdateSettings settings;
    settings.manifest_host = std::move(host);
    settings.timeout_s = timeout_s;
    return UpdateChecker(dir_.path(), http_, &desktop_, settings,
                         [this](std::string_view msg, std::string_view kind) {
                           std::lock_guard lock(mutex_);
                           // Both views are copied into strings, because a view does not keep its
                           // text alive once the callback has returned.
                           logs_.push_back({std::string(msg), std::string(kind)});
                         });
  }
  void write_notes(std::string_view text) { test::write_text(dir_ / "patch_maj.txt", text); }
  // Returns a copy made under the lock, so a test can index the lines without holding the mutex
  // itself.
  std::vector<LogLine> logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }

  test::TempDir dir_;
  test::NativeHttpClient http_;
  RecordingDesktopIntegration desktop_;
  std::mutex mutex_;
  std::vector<LogLine> logs_;
};

// An absent file, a readable one, one with invalid text and a directory of the same name are tried
// in turn on one checker. The version falls back to 0.1.2 whenever none can be read, while the
// notes text tells an absent file from an unreadable one.
TEST_F(UpdateCheckTest, VersionAndNotesFromTheNotesFile) {
  auto checker = make("http://127.0.0.1:1");
  EXPECT_EQ(checker.get_app_version(), "0.1.2");
  EXPECT_EQ(checker.get_patch_notes(), NO_PATCH_NOTES_TEXT);
  EXPECT_TRUE(logs().empty());

  // The checker already exists when the file appears, so the notes must be read at each call and
  // not kept from construction. The byte order mark and the outer blanks go from the displayed
  // text, and the version comes from the third line.
  write_notes("\xEF\xBB\xBF\n  Notes\nv0.9.3 — Nouveautés\n- la suite\n\n  ");
  EXPECT_EQ(checker.get_app_version(), "0.9.3");
  EXPECT_EQ(checker.get_patch_notes(), "Notes\nv0.9.3 — Nouveautés\n- la suite");

  // Two invalid bytes spoil the whole file: the readable v1.0.0 on the first line is not used
  // either. The two calls that follow leave a single line in the log between them.
  write_notes("v1.0.0\n\xFF\xFE");
  EXPECT_EQ(checker.get_app_version(), "0.1.2");
  EXPECT_EQ(checker.get_patch_notes(), PATCH_NOTES_UNREADABLE_TEXT);
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].msg, patch_notes_read_failed_text(PATCH_NOTES_NOT_UTF8_TEXT));
  EXPECT_EQ(logs()[0].kind, "error");

  // A directory in the file's place is reported as unreadable, not as absent. The log is not
  // cleared here, so its count goes from 1 to 2.
  fs::remove(dir_ / "patch_maj.txt");
  fs::create_directories(dir_ / "patch_maj.txt");
  EXPECT_EQ(checker.get_app_version(), "0.1.2");
  EXPECT_EQ(checker.get_patch_notes(), PATCH_NOTES_UNREADABLE_TEXT);
  ASSERT_EQ(logs().size(), 2u);
  EXPECT_EQ(logs()[1].msg,
            patch_notes_read_failed_text(patch_notes_not_a_file_text("patch_maj.txt")));
}

// The expected version is tied to the patch_maj.txt of the source tree. When a newer version line
// is put at its top, both values below have to change with it.
TEST_F(UpdateCheckTest, TheProgramsOwnNotesNameItsVersion) {
  fs::copy_file(fs::path(QUORIX_SOURCE_DIR) / "patch_maj.txt", dir_ / "patch_maj.txt");
  auto checker = make("http://127.0.0.1:1");
  EXPECT_EQ(checker.get_app_version(), "0.2.0");
  EXPECT_THAT(checker.get_patch_notes(), StartsWith("v0.2.0"));
}

// Each check must leave exactly two log lines, first what the manifest said and then the verdict.
// The remote version in the first line is the trimmed one, or empty when the manifest has none.
TEST_F(UpdateCheckTest, ManifestAnswers) {
  struct Case {
    std::string label;
    std::string body;
    // Compared as a whole, so an additional key would fail the test as well. The "notes" of the
    // first row, for example, must not turn up in the answer.
    Json result;
    std::string remote;  // as logged
  };
  // Blanks around the version and the url are removed, and a newer version without a url gives an
  // empty one. When nothing newer is found the answer leaves out both keys, even if the manifest
  // had a url. An empty or absent version still counts as a check that was made.
  const std::vector<Case> cases = {
      {"newer",
       R"({"version": " 0.10.0 ", "url": " https://example.org/dl ", "notes": "x"})",
       {{"available", true},
        {"checked", true},
        {"version", "0.10.0"},
        {"url", "https://example.org/dl"}},
       "0.10.0"},
      {"newer without url",
       R"({"version": "1.0"})",
       {{"available", true}, {"checked", true}, {"version", "1.0"}, {"url", ""}},
       "1.0"},
      {"equal",
       R"({"version": "0.9.3", "url": "https://example.org"})",
       {{"available", false}, {"checked", true}},
       "0.9.3"},
      {"shorter is lower",
       R"({"version": "0.9"})",
       {{"available", false}, {"checked", true}},
       "0.9"},
      {"empty version",
       R"({"version": "", "url": "https://example.org"})",
       {{"available", false}, {"checked", true}},
       ""},
      {"no version",
       R"({"url": "https://example.org"})",
       {{"available", false}, {"checked", true}},
       ""},
  };
  write_notes("v0.9.3\n");
  std::string body;
  // The handler has to answer while check_for_update blocks the test's thread, so it runs on
  // another one. This mutex guards the body that both of them use.
  std::mutex body_mutex;
  test::LoopbackHttpServer server(
      [&](const test::ReceivedRequest& request, test::LoopbackConnection& connection) {
        std::lock_guard lock(body_mutex);
        // Any other path gets a 404, so a checker that put the address together wrongly fails
        // every row.
        if (request.target != "/version.json") {
          connection.send(test::http_answer(404, {}, ""));
          return;
        }
        connection.send(test::http_answer(200, {{"Content-Type", "application/json"}}, body));
      });
  // The host is given with a closing slash on purpose: the manifest address must still have a
  // single slash before version.json.
  auto checker = make(server.url("/"));
  EXPECT_EQ(checker.manifest_url(), server.url("/version.json"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      std::lock_guard lock(body_mutex);
      body = c.body;
    }
    // Drops the lines of the previous row, so that the exact count below is about this check
    // alone.
    logs_.clear();
    EXPECT_EQ(checker.check_for_update(), c.result);
    const auto lines = logs();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].msg,
              update_manifest_read_log_text(server.url("/version.json"), c.remote, "0.9.3"));
    EXPECT_EQ(lines[0].kind, "info");
    if (c.result["available"]) {
      EXPECT_EQ(lines[1].msg, new_version_log_text(c.remote));
      EXPECT_EQ(lines[1].kind, "success");
    } else {
      EXPECT_EQ(lines[1].msg, UP_TO_DATE_LOG_TEXT);
      EXPECT_EQ(lines[1].kind, "info");
    }
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(find_header(requests[0].headers, "User-Agent"), "QUORIX-updater");
}

// A failed check does not throw. It answers with available and checked both false, plus an error
// text. The 500 row carries a valid manifest for 9.9, which must not be taken for an update given
// its status.
TEST_F(UpdateCheckTest, FailuresReadAsNoUpdate) {
  write_notes("v0.9.3\n");
  struct Case {
    std::string label;
    std::string answer;  // raw bytes; "hold": never answers
  };
  const std::vector<Case> cases = {
      {"not JSON", test::http_answer(200, {}, "<html>maintenance</html>")},
      {"not an object", test::http_answer(200, {}, R"(["1.0"])")},
      {"error status", test::http_answer(500, {}, R"({"version": "9.9"})")},
      {"not UTF-8", test::http_answer(200, {}, "{\"version\": \"9.9\xFF\"}")},
      {"slow", "hold"},
  };
  std::string answer;
  std::mutex answer_mutex;
  test::LoopbackHttpServer server(
      [&](const test::ReceivedRequest&, test::LoopbackConnection& connection) {
        std::string bytes;
        {
          // The answer is copied and the lock released before anything is sent. Holding it through
          // the 30-second wait would block the test's thread whenever it needs the mutex to set an
          // answer.
          std::lock_guard lock(answer_mutex);
          bytes = answer;
        }
        if (bytes == "hold") {
          connection.hold(30.0);
        } else {
          connection.send(bytes);
        }
      });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      std::lock_guard lock(answer_mutex);
      answer = c.answer;
    }
    logs_.clear();
    // The limit of 0.5 s is far below the 30 s for which the server stays silent, so the slow row
    // ends by timeout and quickly.
    const Json result = make(server.url(""), 0.5).check_for_update();
    EXPECT_EQ(result["available"], false);
    EXPECT_EQ(result["checked"], false);
    const auto lines = logs();
    ASSERT_EQ(lines.size(), 1u);
    // With an empty cause the text is only its fixed beginning. Starting with it and being longer
    // than it together prove that a cause was added.
    const std::string failed = "[Info] " + update_check_failed_text("");
    EXPECT_THAT(lines[0].msg, StartsWith(failed));
    EXPECT_GT(lines[0].msg.size(), failed.size());
    EXPECT_EQ(lines[0].kind, "info");
    // The page shows the failure itself, never "up to date".
    EXPECT_EQ("[Info] " + result["error"].get<std::string>(), lines[0].msg);
  }

  logs_.clear();
  // Nothing listens on this port, so here the connection itself fails, where the rows above fail
  // on the answer.
  const std::string down = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
  EXPECT_EQ(make(down, 0.5).check_for_update()["checked"], false);
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_THAT(logs()[0].msg, StartsWith("[Info] " + update_check_failed_text("")));
  EXPECT_EQ(logs()[0].kind, "info");
}

// An empty host means that no update server is set. The answer has the same keys as a failed
// check, but its error and its log line are fixed texts of their own.
TEST_F(UpdateCheckTest, WithoutAnUpdateServerNoCheckIsMadeAndTheAnswerSaysSo) {
  write_notes("v0.9.3\n");
  EXPECT_EQ(make("").check_for_update(), (Json{{"available", false},
                                               {"checked", false},
                                               {"error", UPDATE_CHECK_NOT_CONFIGURED_TEXT}}));
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].msg, UPDATE_CHECK_NOT_CONFIGURED_LOG_TEXT);
  EXPECT_EQ(logs()[0].kind, "info");
}

// The version is looked for in three places in turn: the app_version setting, the notes in
// notes_dirs, then the notes in the data folder. That gives 0.4.1 over 0.4.0 over 0.3.0.
TEST_F(UpdateCheckTest, TheBuiltVersionAndTheNotesBesideTheProgramComeFirst) {
  test::TempDir program;
  test::write_text(program / "patch_maj.txt", "v0.4.0 — du programme\n");
  write_notes("v0.3.0 — du dossier de données\n");
  UpdateSettings settings;
  settings.notes_dirs = {program.path()};
  // No log callback is given here, so the checker has to work without one.
  UpdateChecker beside(dir_.path(), http_, &desktop_, settings);
  EXPECT_EQ(beside.get_app_version(), "0.4.0");
  EXPECT_EQ(beside.get_patch_notes(), "v0.4.0 — du programme");
  settings.app_version = "0.4.1";
  UpdateChecker built(dir_.path(), http_, &desktop_, settings);
  EXPECT_EQ(built.get_app_version(), "0.4.1");
  // Nothing beside the program: the data folder's file.
  fs::remove(program / "patch_maj.txt");
  // The same checker now finds the other file, so the folders are searched again at each call.
  EXPECT_EQ(beside.get_patch_notes(), "v0.3.0 — du dossier de données");
}

TEST_F(UpdateCheckTest, OnlyWebAddressesAreHandedToTheDesktop) {
  auto checker = make("http://127.0.0.1:1");
  for (const std::string url : {"", "   ", "ftp://example.org/f", "file:///etc/passwd",
                                "javascript:alert(1)", "example.org", "HTTPS://EXAMPLE.ORG",
                                " mailto:a@b.c", "https://exemple.org/a\nb", "httpx://a"}) {
    checker.open_update_url(url);
  }
  EXPECT_TRUE(desktop_.opened().empty());

  // Only the outer blanks go. The quotes, the semicolon and the inner spaces reach the desktop
  // unchanged, as part of one string.
  checker.open_update_url("  https://example.org/t?a=1&b='2' ; rm -rf ~  ");
  checker.open_update_url("http://example.org");
  EXPECT_EQ(desktop_.opened(),
            (std::vector<std::string>{"https://example.org/t?a=1&b='2' ; rm -rf ~",
                                      "http://example.org"}));
  EXPECT_TRUE(logs().empty());
}

// The desktop throws when its opener cannot start. The checker catches that and logs the cause as
// an error, so open_update_url itself does not throw.
TEST_F(UpdateCheckTest, AnOpenerThatCannotStartIsReported) {
  desktop_.set_open_error("« xdg-open » est introuvable.");
  auto checker = make("http://127.0.0.1:1");
  checker.open_update_url("https://example.org");
  checker.open_update_url("file:///etc/passwd");  // refused before the desktop is asked
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].msg, open_update_url_failed_text("« xdg-open » est introuvable."));
  EXPECT_EQ(logs()[0].kind, "error");

  // Without a desktop to ask, the attempt is reported all the same.
  std::vector<std::string> lines;
  // A null desktop is accepted. With no exception to take a cause from, the report uses a fixed
  // text.
  UpdateChecker bare(dir_.path(), http_, nullptr, UpdateSettings{},
                     [&](std::string_view msg, std::string_view) { lines.emplace_back(msg); });
  bare.open_update_url("https://example.org");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], open_update_url_failed_text(NO_BROWSER_TEXT));
}

}  // namespace
}  // namespace quorix::maintenance
