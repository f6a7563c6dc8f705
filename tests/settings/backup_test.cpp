/*
 * Exercises the export, import and daily backup of the configuration against real folders and real
 * ZIP archives. Each fixture test works in a temporary tree whose `app` folder holds the
 * configuration and whose `out` folder receives archives, and builds a `ConfigBackup` whose hooks
 * feed a fake clock, a UTC calendar and an in-memory log. The usual path is to write a known
 * setup, take a snapshot of its bytes, run one operation, then compare the returned JSON, the log
 * and a second snapshot. Archives come either from an export or from a builder that stores names
 * and bytes as given, so malformed ones can be tested too.
 */
#include "settings/backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/archive_reader.h"
#include "maintenance/maintenance_texts.h"
#include "platform/test/recording_window.h"
#include "settings/settings_texts.h"
#include "settings/staged_files.h"
#include "support/environment.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "tests/common/process_memory.h"
#include "tests/common/temp_dir.h"
#include "tests/maintenance/archive_builder.h"

namespace quorix::settings {
namespace {

namespace fs = std::filesystem;
using test::ArchiveFormat;
using test::ArchiveMember;
using test::read_text;
using test::write_text;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 2023-11-14 22:13:20 UTC.
constexpr double START_S = 1'700'000'000.0;

// Stands in for the local-time hook so that the dates in file names do not depend on the machine's
// time zone. The fraction of a second is dropped, and the struct is copied out at once because
// `gmtime` returns a pointer to storage that later calls reuse.
std::tm utc_time(double epoch_s) {
  const std::time_t t = static_cast<std::time_t>(epoch_s);
  return *std::gmtime(&t);
}

// Every regular file under `root`, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // A sorted map makes two snapshots comparable whatever order the directory is walked in. Folders
  // are not recorded, so an empty folder left behind does not show in a comparison; a test that
  // cares about one has to look for it separately.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      // The generic form uses forward slashes on every platform, so keys such as
      // `profiles/p1.json` can be written literally in the tests.
      files[path_to_utf8(fs::relative(entry.path(), root).generic_u8string())] =
          read_text(entry.path());
    }
  }
  return files;
}

// The names as the archive stores them.
std::vector<std::string> entry_names(const fs::path& zip) {
  std::vector<std::string> names;
  const auto reader = maintenance::open_zip_archive(zip);
  // One entry object is refilled by each `next` call, so its name has to be copied into the list
  // before the loop goes on.
  maintenance::ArchiveEntry entry;
  while (reader->next(entry)) names.push_back(entry.raw_name);
  return names;
}

// One call of the log hook. The hook receives string views, so the text is copied here to outlast
// the call.
struct LogLine {
  std::string msg;
  std::string kind;
};

// Gives each test its own folders, clock and log. Several tests delete `base_` and rebuild it
// between cases, so nothing may rely on the folder made by the constructor still being the same
// one.
class BackupTest : public ::testing::Test {
 protected:
  BackupTest() : base_(tmp_ / "app") {
    fs::create_directories(base_);
    fs::create_directories(tmp_ / "out");
  }

  // Builds a fresh object over the same folder, clock and log. Two calls in one test therefore
  // share only what is on disk and in the fixture, which lets a test tell state kept in files from
  // state kept in memory. The log hook captures `this`, so the result must not outlive the
  // fixture.
  ConfigBackup make(std::optional<std::string> active = std::nullopt, ImportLimits limits = {}) {
    ConfigBackup::Hooks hooks;
    hooks.log = [this](std::string_view msg, std::string_view kind) {
      logs_.push_back({std::string(msg), std::string(kind)});
    };
    // Captured by value: the parameter is gone by the time the hook is called.
    hooks.active_profile = [active] { return active; };
    hooks.local_time = utc_time;
    return ConfigBackup(base_, clock_, std::move(hooks), limits);
  }

  // A full setup whose files are not in the files' own format, so a copy that rewrote them
  // instead of copying would show.
  void write_setup(bool with_overlay = true) {
    write_text(base_ / "commands.json", "[{\"phrase\":\"train d'atterrissage\",\"keys\":\"n\"}]\n");
    write_text(base_ / "ai_config.json", "{\n    \"wake_word\": \"Tarsa\", \"x\": 1.50}");
    write_text(base_ / "audio_config.json", "{\"mic_gain\": 1.0}");
    if (with_overlay) write_text(base_ / "overlay_config.json", "{ \"enabled\" : true }");
    // This file, and `notes.txt` below, are there to be left out: no export is expected to contain
    // them and no import to bring them back.
    write_text(base_ / "window_config.json", "{\"width\": 800}");
    write_text(base_ / "profiles" / "p1.json",
               "{\"name\":\"Défaut\",\"commands\":[{\"phrase\":\"feu\",\"keys\":\"mouseleft\"}]}");
    write_text(base_ / "profiles" / "p2.json", "{\"name\":\"Minage\",\"commands\":[]}");
    write_text(base_ / "profiles" / "notes.txt", "pas un profil");
    // Names p2 as active on disk, but the import tests choose the active profile through the hook
    // that `make` sets, not through this file.
    write_text(base_ / "profiles_config.json", "{\"active\":\"p2\"}");
  }

  // Flattens the log into one text for failure messages, so that an unexpected line can be read in
  // the test output.
  std::string logged() const {
    std::string all;
    for (const auto& line : logs_) all += "[" + line.kind + "] " + line.msg + "\n";
    return all;
  }

  // Declared before `base_` because members are initialised in declaration order and `base_` is
  // derived from it.
  test::TempDir tmp_;
  fs::path base_;
  FakeClock clock_{START_S};
  std::vector<LogLine> logs_;
};

// ---- Export, and the round trip through import

TEST_F(BackupTest, ArchiveLayoutWithAndWithoutProfiles) {
  struct Case {
    bool profiles;
    bool overlay;
    // Compared as a list, so the order of the entries is checked as well as their presence: the
    // fixed files first, then the profiles, then the active-profile file.
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {false,
       true,
       {"commands.json", "ai_config.json", "audio_config.json", "overlay_config.json"}},
      {false, false, {"commands.json", "ai_config.json", "audio_config.json"}},
      {true,
       true,
       {"commands.json", "ai_config.json", "audio_config.json", "overlay_config.json",
        "profiles/p1.json", "profiles/p2.json", "profiles_config.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "profiles=" << c.profiles << " overlay=" << c.overlay);
    // `write_setup` only adds files, so without this the overlay file of an earlier case would
    // still be there in the case that expects none.
    fs::remove_all(base_);
    write_setup(c.overlay);
    // The same target is used for each case, so from the second one on the export also has to
    // replace an existing archive.
    const fs::path zip = tmp_ / "out" / "config.zip";
    make().write_config_archive(zip, c.profiles);
    EXPECT_EQ(entry_names(zip), c.names);
  }
}

// The folder is wiped between export and import, so each file found afterwards must have come out
// of the archive. The expected state is the first snapshot minus what an export leaves out.
TEST_F(BackupTest, ExportThenImportRestoresEveryFileByteForByte) {
  for (bool profiles : {false, true}) {
    SCOPED_TRACE(profiles ? "with profiles" : "without profiles");
    fs::remove_all(base_);
    write_setup();
    // A name with a space and an accented letter has to survive the trip through the archive's
    // stored names and back to the file system.
    write_text(base_ / "profiles" / path_from_utf8("Vaisseau é.json"), "{\"name\":\"Vaisseau\"}");
    const auto before = snapshot(base_);
    // The path is given without an extension; the import below opens `cfg.zip`, which exists only
    // if the export added it.
    const Json exported = make().export_to(path_to_utf8(tmp_ / "out" / "cfg"), profiles);
    ASSERT_TRUE(exported["ok"]) << exported.dump();

    fs::remove_all(base_);
    fs::create_directories(base_);
    // Drops anything the export logged, so that the count of one below concerns the import alone.
    logs_.clear();
    const Json result = make().import_from(tmp_ / "out" / "cfg.zip");
    ASSERT_TRUE(result["ok"]) << result.dump() << logged();

    auto expected = before;
    // These two are dropped in both rounds: the window's geometry file and a non-JSON file in the
    // profiles folder are not part of any archive.
    expected.erase("window_config.json");
    expected.erase("profiles/notes.txt");
    if (!profiles) {
      expected.erase("profiles/p1.json");
      expected.erase("profiles/p2.json");
      expected.erase("profiles/Vaisseau é.json");
      expected.erase("profiles_config.json");
    }
    EXPECT_EQ(snapshot(base_), expected);
    EXPECT_EQ(result["imported"], Json({"commands.json", "ai_config.json", "audio_config.json",
                                        "overlay_config.json"}));
    // Three is p1, p2 and the accented one. Profiles are reported as a number, while the fixed
    // files are listed by name in `imported`.
    EXPECT_EQ(result["importedProfiles"], profiles ? 3 : 0);
    // In the log line the profile count follows the file names after a comma, and is absent
    // altogether when no profile came in.
    const std::string detail = profiles ? ", " + imported_profiles_text(3) : "";
    ASSERT_EQ(logs_.size(), 1u);
    EXPECT_EQ(logs_[0].msg, imported_log_text((tmp_ / "out" / "cfg.zip").string(),
                                              "commands.json, ai_config.json, audio_config.json, "
                                              "overlay_config.json" +
                                                  detail));
    EXPECT_EQ(logs_[0].kind, "success");
  }
}

// The recording window hands out queued answers in order and keeps each request, so both sides of
// the dialog can be checked: what was asked, and what was done with the answer.
TEST_F(BackupTest, ExportThroughTheDialog) {
  write_setup();
  auto backup = make();

  // No window yet: the call cannot be carried out at all, and is rejected.
  EXPECT_THROW(backup.export_config(nullptr, false), std::runtime_error);
  EXPECT_THROW(backup.import_config(nullptr), std::runtime_error);

  RecordingWindow window;
  // Three shapes of a cancelled dialog: no answer, an empty list and a list holding an empty path.
  // All must give a null `error`, which sets a cancellation apart from a failure, whose `error` is
  // a text.
  window.queue_dialog_answer(std::nullopt);
  window.queue_dialog_answer(std::vector<std::string>{});
  window.queue_dialog_answer(std::vector<std::string>{""});
  for (int i = 0; i < 3; ++i) {
    // Only the first request asks for the profiles, which is why the first suggested name below
    // contains `profils` and the second does not.
    EXPECT_EQ(backup.export_config(&window, i == 0), Json({{"ok", false}, {"error", nullptr}}));
  }
  EXPECT_TRUE(logs_.empty()) << logged();
  const auto requests = window.dialog_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, DialogKind::Save);
  // The suggested name carries the fake clock's time through the UTC hook: 1,700,000,000 seconds
  // is 2023-11-14 22:13:20, hence `20231114_221320`.
  EXPECT_EQ(requests[0].save_filename, "quorix_config_profils_20231114_221320.zip");
  EXPECT_EQ(requests[1].save_filename, "quorix_config_20231114_221320.zip");
  EXPECT_EQ(requests[0].file_types, std::vector<std::string>{"Archives ZIP (*.zip)"});

  // How the chosen name becomes the written one. An existing `.ZIP` is accepted in either case and
  // kept as typed, while another extension is not replaced but followed by `.zip`, so `a.json`
  // gives `a.json.zip`.
  struct Case {
    std::string chosen;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{{"sauvegarde", "sauvegarde.zip"},
                                         {"SAUVE.ZIP", "SAUVE.ZIP"},
                                         {"a.json", "a.json.zip"}}) {
    const std::string chosen = (tmp_ / "out" / c.chosen).string();
    const std::string written = (tmp_ / "out" / c.written).string();
    window.queue_dialog_answer(std::vector<std::string>{chosen});
    logs_.clear();
    EXPECT_EQ(backup.export_config(&window, false),
              Json({{"ok", true}, {"path", written}, {"shownPath", written}}));
    // Four entries are the fixed files of the full setup, overlay included; the profiles were not
    // asked for.
    EXPECT_EQ(entry_names(written).size(), 4u);
    ASSERT_EQ(logs_.size(), 1u);
    EXPECT_EQ(logs_[0].msg, exported_log_text(written));
    EXPECT_EQ(logs_[0].kind, "success");
  }
}

// Two ways for the final write to fail: the parent folder is missing, or the target name is taken
// by something a file cannot replace. Both must come back as an answer with `ok` false, without an
// exception and without a log line.
TEST_F(BackupTest, ExportFailureKeepsTheEarlierFileAndReports) {
  write_setup();
  // The target folder does not exist: nothing can be written there.
  const std::string path = (tmp_ / "absent" / "cfg.zip").string();
  const Json result = make().export_to(path, true);
  EXPECT_FALSE(result["ok"]);
  ASSERT_TRUE(result["error"].is_string());
  EXPECT_FALSE(result["error"].get<std::string>().empty());
  // The answer is the one report: the page shows its text.
  EXPECT_TRUE(logs_.empty()) << logged();

  // A target that cannot be replaced (a folder with something in it) stays as it was, and no
  // temporary file is left beside it.
  const fs::path folder = tmp_ / "out" / "dossier.zip";
  // Having a file inside matters: an empty folder might be replaced on some systems, a non-empty
  // one is not.
  write_text(folder / "garder.txt", "garder");
  logs_.clear();
  EXPECT_FALSE(make().export_to(folder.string(), true)["ok"]);
  EXPECT_TRUE(logs_.empty()) << logged();
  // The snapshot covers the whole output folder, so a half-written archive or a temporary file
  // beside the target would appear as an extra key.
  EXPECT_EQ(snapshot(tmp_ / "out"),
            (std::map<std::string, std::string>{{"dossier.zip/garder.txt", "garder"}}));
}

// A cancelled dialog, a path that does not exist and a path that is a folder are treated alike: no
// file was chosen, so there is a null `error` and nothing in the log.
TEST_F(BackupTest, ImportThroughTheDialog) {
  RecordingWindow window;
  window.queue_dialog_answer(std::nullopt);
  window.queue_dialog_answer(std::vector<std::string>{(tmp_ / "out" / "absent.zip").string()});
  window.queue_dialog_answer(std::vector<std::string>{(tmp_ / "out").string()});
  auto backup = make();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(backup.import_config(&window), Json({{"ok", false}, {"error", nullptr}}));
  }
  EXPECT_TRUE(logs_.empty());
  ASSERT_EQ(window.dialog_requests().size(), 3u);
  EXPECT_EQ(window.dialog_requests()[0].kind, DialogKind::Open);
  EXPECT_EQ(window.dialog_requests()[0].file_types,
            std::vector<std::string>{"Archives ZIP (*.zip)"});
}

// ---- The failure cases of an import

// What a text holds before `slot`: the words that stay whatever the failure's own words are.
std::string text_before(const std::string& text, const std::string& slot) {
  // If `slot` does not occur, `find` gives `npos` and the whole text is returned, which makes the
  // check stricter, not looser. Callers build a message with `|` in the place of the variable
  // reason and cut there, so `slot` must include any separator that belongs to the reason.
  return text.substr(0, text.find(slot));
}

// One archive and the outcome expected from importing it over the full setup. `changed` has to be
// in name order, because it is compared with a list built by walking sorted snapshots.
struct ImportCase {
  std::string label;
  std::vector<ArchiveMember> members;
  bool ok;
  std::string error_part;            // "" when ok
  std::vector<std::string> changed;  // files whose bytes differ afterwards
};

// The rule behind the table is all or nothing for the fixed files: one bad file refuses the
// archive even when the entries before it were good. A profile that is not valid JSON is the
// exception, being skipped while the rest goes in.
TEST_F(BackupTest, ImportCasesGiveTheDocumentedResultAndFiles) {
  // Differs from the command list in the setup, so that a file written before a later entry failed
  // would show up as changed.
  const std::string valid = "[{\"phrase\":\"boost\",\"keys\":\"shift\"}]";
  // Some cases rest on details of the setup. The 300-letter profile name is longer than common
  // file systems allow, so it fails only when the file is staged. An active-profile file with no
  // accepted profile beside it does not count as recognised content. In the last case the damaged
  // p1 is skipped, so the p1 already on disk keeps its bytes and is missing from the changed list.
  const std::vector<ImportCase> cases = {
      {"commands.json not JSON",
       {ArchiveMember::file("commands.json", "[{"), ArchiveMember::file("audio_config.json", "{}")},
       false,
       text_before(not_valid_json_text("commands.json", "|"), " : |"),
       {}},
      {"ai_config.json not JSON after a good commands.json",
       {ArchiveMember::file("commands.json", valid),
        ArchiveMember::file("ai_config.json", "{\"a\": }")},
       false,
       text_before(not_valid_json_text("ai_config.json", "|"), " : |"),
       {}},
      // Read back, these would only be set aside: the reader takes a list, or an object.
      {"commands.json holds an object",
       {ArchiveMember::file("commands.json", "{\"commands\": " + valid + "}")},
       false,
       not_valid_json_text("commands.json", ARRAY_EXPECTED_PROBLEM_TEXT),
       {}},
      {"a profile whose name the file system refuses, after good files",
       {ArchiveMember::file("commands.json", valid), ArchiveMember::file("ai_config.json", "{}"),
        ArchiveMember::file("profiles/p1.json", "{\"name\":\"Un\",\"commands\":[]}"),
        ArchiveMember::file("profiles/" + std::string(300, 'a') + ".json", "{}")},
       false,
       text_before(import_cancelled_text(staged_file_unwritable_text(
                       "profiles/" + std::string(300, 'a') + ".json", "|")),
                   "|"),
       {}},
      {"byte-order mark",
       {ArchiveMember::file("commands.json", "\xEF\xBB\xBF" + valid)},
       false,
       text_before(not_valid_json_text("commands.json", "|"), " : |"),
       {}},
      {"not UTF-8",
       {ArchiveMember::file("audio_config.json", "{\"input_device\": \"Micro \xE9\"}")},
       false,
       text_before(not_valid_json_text("audio_config.json", "|"), " : |"),
       {}},
      {"sub-folder and odd profile entries only",
       {ArchiveMember::folder("profiles/"), ArchiveMember::file("profiles/sub/p9.json", "{}"),
        ArchiveMember::file("profiles/p9.txt", "{}"), ArchiveMember::file("profiles/.json", "{}"),
        ArchiveMember::file("profiles/a\\b.json", "{}"),
        ArchiveMember::file("profiles_config.json", "{\"active\":\"p9\"}")},
       false,
       "Aucun fichier de configuration reconnu dans cette archive.",
       {}},
      {"no known name",
       {ArchiveMember::file("readme.txt", "bonjour"), ArchiveMember::file("Commands.json", "[]"),
        ArchiveMember::file("./commands.json", "[]"), ArchiveMember::file("x/commands.json", "[]")},
       false,
       "Aucun fichier de configuration reconnu dans cette archive.",
       {}},
      {"one profile and no active-profile file",
       {ArchiveMember::file("profiles/p7.json", "{\"name\":\"Sept\",\"commands\":[]}")},
       true,
       "",
       {"profiles/p7.json"}},
      {"a damaged profile is skipped, the others written, then the active one",
       {ArchiveMember::file("profiles/p1.json", "{oops"),
        ArchiveMember::file("profiles/p8.json", "{\"name\":\"Huit\",\"commands\":[]}"),
        ArchiveMember::file("profiles_config.json", "{\"active\":\"p8\"}")},
       true,
       "",
       {"profiles/p8.json", "profiles_config.json"}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from the untouched setup; a successful case would otherwise leave its files
    // for the next one.
    fs::remove_all(base_);
    write_setup();
    logs_.clear();
    const auto before = snapshot(base_);
    const fs::path zip = tmp_ / "out" / "case.zip";
    test::write_archive(zip, c.members, ArchiveFormat::Zip);

    const Json result = make().import_from(zip);
    EXPECT_EQ(result["ok"], c.ok) << result.dump();
    if (!c.ok) {
      EXPECT_THAT(result["error"].get<std::string>(), HasSubstr(c.error_part));
      // A failure is the answer's text alone: the page shows it, the journal gets no second
      // line.
      EXPECT_TRUE(logs_.empty()) << logged();
    }

    const auto after = snapshot(base_);
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after) {
      // A file counts as changed when it is new or its bytes differ. A rewrite with identical
      // bytes does not show.
      auto it = before.find(name);
      if (it == before.end() || it->second != bytes) changed.push_back(name);
    }
    // Lost files get a prefix that no expected list contains, so an import that removes something
    // fails even in a case that expects other changes.
    for (const auto& [name, bytes] : before) {
      if (!after.count(name)) changed.push_back("removed " + name);
    }
    EXPECT_EQ(changed, c.changed);
  }
}

// An archive that passed every check but whose files cannot all be moved in: the ones moved
// go back, and no staging folder is left.
TEST_F(BackupTest, AFailureWhileMovingTheFilesInPutsEveryFileBack) {
  write_setup();
  // A non-empty folder now holds the name of a fixed file. The archive's own content is valid, so
  // the import gets past its checks and fails only when it tries to put `audio_config.json` in
  // place.
  fs::remove(base_ / "audio_config.json");
  write_text(base_ / "audio_config.json" / "in the way", "x");
  const auto before = snapshot(base_);
  const fs::path zip = tmp_ / "out" / "swap.zip";
  test::write_archive(zip,
                      {ArchiveMember::file("commands.json", "[]"),
                       ArchiveMember::file("ai_config.json", "{\"name\": \"Nova\"}"),
                       ArchiveMember::file("audio_config.json", "{}"),
                       ArchiveMember::file("profiles/p9.json", "{\"name\": \"Neuf\"}")},
                      ArchiveFormat::Zip);
  const Json result = make().import_from(zip);
  EXPECT_EQ(result["ok"], false);
  // Only the words before the system's own reason are compared, since that reason varies between
  // platforms; the file named must still be the blocked one.
  EXPECT_THAT(
      result["error"].get<std::string>(),
      StartsWith(text_before(
          import_cancelled_text(staged_file_unreplaceable_text("audio_config.json", "|")), "|")));
  EXPECT_EQ(snapshot(base_), before);
  // Snapshots list files only, so an emptied staging folder would go unnoticed there. This looks
  // at the names directly under `base_` instead.
  for (const auto& entry : fs::directory_iterator(base_)) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith(".import-")));
  }
}

// A crash in the middle of moving the files in: the next start puts back the ones moved.
TEST_F(BackupTest, AnImportCutShortByACrashIsUndoneAtTheNextStart) {
  // A death test on Windows runs the whole test again in a new process, in folders of its own.
  if (host_system() == HostSystem::Windows) GTEST_SKIP() << "the crash needs fork()";
  write_setup();
  const auto before = snapshot(base_);
  const fs::path zip = tmp_ / "out" / "crash.zip";
  test::write_archive(zip,
                      {ArchiveMember::file("commands.json", "[]"),
                       ArchiveMember::file("ai_config.json", "{\"name\": \"Nova\"}"),
                       ArchiveMember::file("profiles/p1.json", "{\"name\": \"Remplacé\"}"),
                       ArchiveMember::file("profiles/p9.json", "{\"name\": \"Neuf\"}")},
                      ArchiveFormat::Zip);
  // The statement runs in a forked child. Its file changes remain visible to this process, while
  // its changes to memory do not, so the checks that follow read the disk.
  EXPECT_EXIT(
      {
        ConfigBackup::Hooks hooks;
        hooks.after_each_imported_file = [](std::size_t n) {
          // `_Exit` ends the process without running destructors, so neither an undo in the import
          // nor the removal of the temporary folder takes place, much as in a real crash. The code
          // 7 proves that the third file was reached; an import that ended earlier or ran to the
          // end would not give it.
          if (n == 3) std::_Exit(7);
        };
        ConfigBackup(base_, clock_, std::move(hooks)).import_from(zip);
      },
      ::testing::ExitedWithCode(7), "");
  // Three of the four files were in place when the process died.
  EXPECT_EQ(read_text(base_ / "commands.json"), "[]");
  EXPECT_EQ(read_text(base_ / "profiles" / "p1.json"), "{\"name\": \"Remplacé\"}");
  // Called directly in place of a new start. It has only the folder to work from, so whatever it
  // needs to undo the moves must have been on disk before the crash.
  recover_interrupted_replace(base_);
  // Equality also demands that p9, which the setup does not have, is absent and that no
  // bookkeeping file remains.
  EXPECT_EQ(snapshot(base_), before);
}

TEST_F(BackupTest, OneProfileImportLogsItsCount) {
  write_setup();
  const fs::path zip = tmp_ / "out" / "one.zip";
  test::write_archive(zip, {ArchiveMember::file("profiles/p7.json", "{\"name\":\"Sept\"}")},
                      ArchiveFormat::Zip);
  const Json result = make().import_from(zip);
  // With no fixed file in the archive, `imported` is an empty list, not null and not missing.
  EXPECT_EQ(result, Json({{"ok", true}, {"imported", Json::array()}, {"importedProfiles", 1}}));
  ASSERT_EQ(logs_.size(), 1u);
  // The count stands alone here, with no comma before it as there is when file names come first.
  EXPECT_EQ(logs_[0].msg, imported_log_text(zip.string(), imported_profiles_text(1)));
}

// ---- The copy of an imported command list into the active profile

TEST_F(BackupTest, ImportedCommandsGoIntoTheActiveProfile) {
  write_setup();
  const fs::path zip = tmp_ / "out" / "commands.zip";
  test::write_archive(
      zip, {ArchiveMember::file("commands.json", "[{\"phrase\":\" Boost \",\"keys\":\"shift\"}]")},
      ArchiveFormat::Zip);

  // With p2 active, an imported command list goes to two places: the working `commands.json`, byte
  // for byte, and the `commands` of p2, whose name must stay.
  const Json result = make("p2").import_from(zip);
  ASSERT_TRUE(result["ok"]) << logged();
  const Json profile = read_json_file(base_ / "profiles" / "p2.json");
  EXPECT_EQ(profile["name"], "Minage");
  ASSERT_EQ(profile["commands"].size(), 1u);
  EXPECT_EQ(profile["commands"][0]["keys"], "shift");
  EXPECT_EQ(read_text(base_ / "commands.json"),
            "[{\"phrase\":\" Boost \",\"keys\":\"shift\"}]");  // the working file as imported
  // A profile that is not active keeps its exact bytes.
  EXPECT_EQ(read_text(base_ / "profiles" / "p1.json"),
            "{\"name\":\"Défaut\",\"commands\":[{\"phrase\":\"feu\",\"keys\":\"mouseleft\"}]}");

  // No active profile: the profiles stay as they are.
  const std::string p2 = read_text(base_ / "profiles" / "p2.json");
  ASSERT_TRUE(make(std::nullopt).import_from(zip)["ok"]);
  EXPECT_EQ(read_text(base_ / "profiles" / "p2.json"), p2);

  // An active profile whose file has gone: the import still succeeds, the copy is reported.
  logs_.clear();
  // The hook names a profile that has no file. The two log lines are the failed copy, which comes
  // first, and the import's own line; the failure does not turn the answer into an error.
  const Json missing = make("p404").import_from(zip);
  EXPECT_TRUE(missing["ok"]);
  ASSERT_EQ(logs_.size(), 2u) << logged();
  // Built with an empty reason, the text is reduced to its fixed words, which works as a prefix
  // because the reason comes last.
  EXPECT_THAT(logs_[0].msg, StartsWith(active_profile_sync_failed_text("")));
  EXPECT_EQ(logs_[0].kind, "error");
  // The copy updates an existing profile and must not create one for an unknown name.
  EXPECT_FALSE(fs::exists(base_ / "profiles" / "p404.json"));
}

// The archive holds both an empty command list and a p2 with one command, while p2 is the active
// profile. Copying the working list into the active profile would empty it, so a profile that came
// with the archive takes precedence.
TEST_F(BackupTest, ImportedProfilesAreNotOverwrittenByTheWorkingList) {
  write_setup();
  const fs::path zip = tmp_ / "out" / "both.zip";
  const std::string p2 =
      "{\"name\":\"Minage\",\"commands\":[{\"phrase\":\"laser\",\"keys\":\"l\"}]}";
  test::write_archive(
      zip,
      {ArchiveMember::file("commands.json", "[]"), ArchiveMember::file("profiles/p2.json", p2)},
      ArchiveFormat::Zip);
  ASSERT_TRUE(make("p2").import_from(zip)["ok"]);
  EXPECT_EQ(read_text(base_ / "profiles" / "p2.json"), p2);
}

// ---- Hostile archives

TEST_F(BackupTest, AnArchiveWithMoreProfilesThanTheBoundIsRefusedWhole) {
  write_setup();
  const auto before = snapshot(base_);
  std::vector<ArchiveMember> members;
  // The bound is inclusive: 0 to 1000 makes 1001 profiles, one more than allowed. The archive is
  // then refused as a whole, not cut down to its first thousand.
  for (int i = 0; i <= 1000; ++i) {
    members.push_back(ArchiveMember::file("profiles/x" + std::to_string(i) + ".json", "{}"));
  }
  const fs::path zip = tmp_ / "out" / "many.zip";
  test::write_archive(zip, members, ArchiveFormat::Zip);
  const Json result = make().import_from(zip);
  EXPECT_EQ(result, Json({{"ok", false}, {"error", too_many_profiles_text(1000)}}));
  EXPECT_EQ(snapshot(base_), before);
}

TEST_F(BackupTest, HostileNamesWriteNothingOutsideTheDocumentedFiles) {
  write_setup();
  // A target outside the application folder, named by one entry's absolute path and by one of the
  // symbolic links. Its bytes are part of the snapshots compared at the end.
  write_text(tmp_ / "outside.json", "dehors");
  // The names cover parent folders, absolute paths, backslashes, invalid UTF-8, a drive prefix and
  // a control character. The two links are different: their names would be accepted, so they must
  // be refused for being links. With every entry turned away, the archive counts as holding
  // nothing recognised.
  const std::vector<ArchiveMember> members = {
      ArchiveMember::file("../evil.json", "{}"),
      ArchiveMember::file("../app/commands.json", "[]"),
      ArchiveMember::file(path_to_utf8(tmp_ / "outside.json"), "{}"),
      ArchiveMember::file("/commands.json", "[]"),
      ArchiveMember::file("profiles/../../evil.json", "{}"),
      ArchiveMember::file("profiles/../commands.json", "[]"),
      ArchiveMember::file("profiles\\p5.json", "{}"),
      ArchiveMember::file("..\\commands.json", "[]"),
      ArchiveMember::file("profiles/\xFF\xFE.json", "{}"),
      ArchiveMember::file("commands.json\xC0", "[]"),
      ArchiveMember::file("profiles/C:evil.json", "{}"),
      ArchiveMember::file("profiles/a\nb.json", "{}"),
      ArchiveMember::symlink("ai_config.json", "/etc/passwd"),
      ArchiveMember::symlink("profiles/p3.json", "../../outside.json"),
  };
  const fs::path zip = tmp_ / "out" / "hostile.zip";
  test::write_archive(zip, members, ArchiveFormat::Zip);
  // The archive really holds the hostile names, unchanged.
  const auto names = entry_names(zip);
  // Stops the test on a mismatch, since the loop below indexes both lists with the same counter.
  ASSERT_EQ(names.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(names[i], members[i].name) << i;

  // Taken over the whole temporary tree, not only `base_`: from the `app` folder, `../evil.json`
  // would land one level up and be missed by a narrower snapshot. The archive is already written
  // by now, so it appears in both snapshots.
  const auto before = snapshot(tmp_.path());
  const Json result = make().import_from(zip);
  EXPECT_EQ(result, Json({{"ok", false}, {"error", NOTHING_RECOGNISED_TEXT}}));
  EXPECT_EQ(snapshot(tmp_.path()), before);
}

TEST_F(BackupTest, NamesAreComparedAsStoredNotAsTheLibraryShowsThem) {
  write_setup();
  const fs::path zip = tmp_ / "out" / "twins.zip";
  // The first two names differ only in the slash, and a reader that turned backslashes into
  // slashes would see the same name twice. Only the entry stored with a forward slash may count,
  // so p6 holds `vrai` and the total is two, p6 and p7.
  test::write_archive(zip,
                      {ArchiveMember::file("profiles\\p6.json", "{\"name\":\"faux\"}"),
                       ArchiveMember::file("profiles/p6.json", "{\"name\":\"vrai\"}"),
                       ArchiveMember::file("profiles/p7.json", "{\"name\":\"sept\"}")},
                      ArchiveFormat::Zip);
  const Json result = make().import_from(zip);
  EXPECT_EQ(result["importedProfiles"], 2);
  EXPECT_EQ(read_text(base_ / "profiles" / "p6.json"), "{\"name\":\"vrai\"}");
  EXPECT_TRUE(fs::exists(base_ / "profiles" / "p7.json"));
}

TEST_F(BackupTest, DamagedArchivesWriteNothing) {
  write_setup();
  const fs::path good = tmp_ / "out" / "good.zip";
  // Incompressible-looking content, so that the data is long enough to cut and corrupt.
  std::string big = "[";
  // Multiplying by a prime varies the digits from one phrase to the next, which leaves the
  // compressor fewer long repeats. The largest product is about 31.7 million, well within an
  // `int`.
  for (int i = 0; i < 4000; ++i) big += "{\"phrase\":\"c" + std::to_string(i * 7919) + "\"},";
  big += "{}]";
  test::write_archive(good,
                      {ArchiveMember::file("commands.json", big),
                       ArchiveMember::file("ai_config.json", "{\"k\":2}")},
                      ArchiveFormat::Zip);
  const std::string bytes = read_text(good);
  // Guards the fixed offsets used below: byte 200 must lie inside the first entry's data and the
  // cuts must leave something to read.
  ASSERT_GT(bytes.size(), 1000u);

  struct Case {
    std::string label;
    std::string bytes;
  };
  std::string corrupt = bytes;
  // XOR with a non-zero mask is certain to change the byte. A local header takes 30 bytes and the
  // name `commands.json` 13, so without extra fields the data starts at byte 43 and byte 200 is
  // within it. The directory stays intact, and the damage can only be found by reading the entry.
  corrupt[200] = static_cast<char>(corrupt[200] ^ 0x55);
  // A ZIP file is located from its end: half a file has no directory at all, and cutting 10 bytes
  // breaks the 22-byte end record although all the data is still there.
  const std::vector<Case> cases = {
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"end record cut", bytes.substr(0, bytes.size() - 10)},
      {"corrupted data", corrupt},
      {"empty file", ""},
      {"not a zip", "{\"commands.json\": []}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    logs_.clear();
    const fs::path zip = tmp_ / "out" / "damaged.zip";
    write_text(zip, c.bytes);
    const auto before = snapshot(base_);
    const Json result = make().import_from(zip);
    EXPECT_FALSE(result["ok"]);
    ASSERT_TRUE(result["error"].is_string());
    // Only the opening words are fixed, as the rest depends on how the archive is broken.
    EXPECT_THAT(result["error"].get<std::string>(), StartsWith("Archive ZIP"));
    EXPECT_TRUE(logs_.empty()) << logged();  // the answer is the one report
    EXPECT_EQ(snapshot(base_), before);
  }
}

// A ZIP archive of one entry of `size` zeros, deflated: about a thousandth of its size on disk.
void write_zero_bomb(const fs::path& path, const std::string& name, std::uint64_t size) {
  // The same block of 1 MiB is fed again and again, so building the archive never needs the full
  // size in memory. `size` must be a non-zero multiple of this block, because whole blocks are
  // compressed while the headers state `size` as given, and it must fit the 32-bit size fields.
  // The 1 GiB used by the callers is 1024 blocks.
  const std::string zeros(1 << 20, '\0');
  z_stream z{};
  // Negative window bits ask for raw deflate data, without the zlib header and checksum that a ZIP
  // entry must not contain. A failed assertion leaves this function only, not the test that called
  // it.
  ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string packed;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::string out(1 << 20, '\0');
  for (std::uint64_t done = 0; done < size; done += zeros.size()) {
    // ZIP stores the checksum of the uncompressed bytes, so it is computed on the zeros and not on
    // the packed output.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    // The last block has to be marked as such, or the stream would have no end marker. With 1 GiB
    // that is the block starting at 1023 MiB.
    const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means more may be waiting, so `deflate` is called again until it leaves
    // room. Stopping after one call could lose packed bytes.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  using test::archive_builder_detail::put16;
  using test::archive_builder_detail::put32;
  std::string zip;
  // Writes either of the two headers of an entry, which share their middle fields. The central one
  // adds the creator's version in front and, after the lengths, comment length, disk number,
  // attributes and offset, which makes 46 bytes plus the name instead of 30. It needs the final
  // checksum and packed size, so it can run only once compression is over.
  auto header = [&](bool central) {
    put32(zip, central ? 0x02014b50 : 0x04034b50);
    if (central) put16(zip, 20);
    put16(zip, 20);
    put16(zip, 0);
    // Method 8 is deflate, matching the raw stream made above.
    put16(zip, 8);
    put16(zip, 0);
    // A DOS date packs the day in the low five bits and the month above them, so 0x21 is 1 January
    // 1980, the earliest date it can hold. Zero would mean month 0, day 0.
    put16(zip, 0x21);
    put32(zip, static_cast<std::uint32_t>(crc));
    put32(zip, static_cast<std::uint32_t>(packed.size()));
    // States the true unpacked size, so a reader can refuse the entry from the header alone.
    put32(zip, static_cast<std::uint32_t>(size));
    put16(zip, static_cast<std::uint32_t>(name.size()));
    put16(zip, 0);
    if (central) {
      for (int i = 0; i < 3; ++i) put16(zip, 0);
      put32(zip, 0);
      // The offset of the local header: zero, as the only entry starts the file.
      put32(zip, 0);
    }
    zip += name;
  };
  header(false);
  zip += packed;
  // Taken before the central header is appended, since the end record must point to where the
  // directory begins. The size that follows is the difference measured after it.
  const auto directory_at = static_cast<std::uint32_t>(zip.size());
  header(true);
  const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory_at;
  // The end record: two disk numbers written as one 32-bit zero, the entry count for this disk and
  // in total, the directory's size and offset, and an empty comment.
  put32(zip, 0x06054b50);
  put32(zip, 0);
  put16(zip, 1);
  put16(zip, 1);
  put32(zip, directory_size);
  put32(zip, directory_at);
  put16(zip, 0);
  write_text(path, zip);
}

TEST_F(BackupTest, DeflateBombIsRefusedWithBoundedMemoryAndNothingWritten) {
  write_setup();
  const fs::path zip = tmp_ / "out" / "bomb.zip";
  write_zero_bomb(zip, "commands.json", 1ull << 30);
  // Makes sure the file itself is small, so that only the unpacked size can be the reason for the
  // refusal.
  ASSERT_LT(fs::file_size(zip), 16u << 20);

  // Run for a fixed file and for a profile, because a profile with bad content is merely skipped
  // elsewhere. One that is too large must refuse the whole archive.
  for (const std::string name : {"commands.json", "profiles/p1.json"}) {
    SCOPED_TRACE(name);
    if (name != "commands.json") write_zero_bomb(zip, name, 1ull << 30);
    logs_.clear();
    const auto before = snapshot(tmp_.path());
    // The peak is a high-water mark that does not fall, so the difference counts only growth past
    // earlier peaks. It is read after the archive is built, which keeps the builder's own memory
    // out of the measure.
    const std::uint64_t peak_before = test::peak_memory_bytes();
    ASSERT_GT(peak_before, 0u);
    const Json result = make().import_from(zip);
    const std::uint64_t peak_after = test::peak_memory_bytes();
    EXPECT_FALSE(result["ok"]);
    EXPECT_EQ(result["error"], config_entry_too_large_text(name, 16));
    EXPECT_EQ(snapshot(tmp_.path()), before);
    // Far below the gigabyte that the entry would take (the sanitizers keep freed blocks for a
    // while, hence the margin).
    EXPECT_LT(peak_after - peak_before, 300ull << 20);
  }
}

TEST_F(BackupTest, TotalSizeAndEntryCountAreCapped) {
  write_setup();
  const fs::path zip = tmp_ / "out" / "many.zip";
  std::vector<ArchiveMember> members;
  for (int i = 0; i < 20; ++i) {
    // Leading spaces are valid JSON, so each profile is acceptable in itself. Each one is 1002
    // bytes, 20040 in all: about twice the total allowed below, with no single entry near it.
    members.push_back(ArchiveMember::file("profiles/q" + std::to_string(i) + ".json",
                                          std::string(1000, ' ') + "{}"));
  }
  test::write_archive(zip, members, ArchiveFormat::Zip);
  const auto before = snapshot(base_);

  ImportLimits total;
  total.max_total_bytes = 10000;
  // The text takes the limit in whole mebibytes, and 10000 >> 20 is 0, so a limit this small is
  // announced as 0.
  EXPECT_THAT(make(std::nullopt, total).import_from(zip)["error"].get<std::string>(),
              config_too_large_text(10000 >> 20));
  ImportLimits count;
  // One less than the 20 entries present, so the last one alone breaks the limit.
  count.max_entries = 19;
  EXPECT_EQ(make(std::nullopt, count).import_from(zip)["error"],
            maintenance::archive_too_many_entries_text(19));
  EXPECT_EQ(snapshot(base_), before);
  // The same archive goes in whole under the default limits, which shows that the refusals above
  // came from the limits and not from the content.
  EXPECT_EQ(make().import_from(zip)["importedProfiles"], 20);
}

TEST(ProfileEntryNames, OnlyPlainJsonFileNamesUnderProfiles) {
  // The expected value is the file name without its folder, or nothing when the entry is not a
  // profile. Case is ignored in the extension but not in the folder's name. A device name counts
  // up to the first dot, so `aux.x.json` is refused, while `com10` is a plain name because the
  // reserved ones have a single digit. A dot or space just before `.json` is refused too.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"profiles/p1.json", "p1.json"},
      {"profiles/Vaisseau é.json", "Vaisseau é.json"},
      {"profiles/P1.JSON", "P1.JSON"},
      {"profiles/", std::nullopt},
      {"profiles/.json", std::nullopt},
      {"profiles/a/b.json", std::nullopt},
      {"profiles/a\\b.json", std::nullopt},
      {"profiles/p1.json/", std::nullopt},
      {"profiles/p1.txt", std::nullopt},
      {"Profiles/p1.json", std::nullopt},
      {"/profiles/p1.json", std::nullopt},
      {"profiles/c:p1.json", std::nullopt},
      {"profiles/\xC3.json", std::nullopt},
      {"profiles/p\t1.json", std::nullopt},
      // Windows' device names, whatever the case or the extension, and names it would shorten.
      {"profiles/nul.json", std::nullopt},
      {"profiles/Com1.json", std::nullopt},
      {"profiles/aux.x.json", std::nullopt},
      {"profiles/p1..json", std::nullopt},
      {"profiles/p1 .json", std::nullopt},
      {"profiles/com10.json", "com10.json"},
      {"profiles/console.json", "console.json"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(profile_file_name_of_entry(name), expected) << name;
  }
}

// ---- The daily automatic backup

TEST_F(BackupTest, DailyBackupOncePerDayWithItsMarker) {
  write_setup();
  const fs::path dir = base_ / "backups";
  auto backup = make();
  // The backup is called directly, with the fake clock deciding which day it is.
  backup._auto_backup_config();
  EXPECT_TRUE(fs::exists(dir / ".last_20231114"));
  // The marker is empty: its name alone says which day has been done.
  EXPECT_EQ(read_text(dir / ".last_20231114"), "");
  const fs::path first = dir / "auto_backup_20231114_221320.zip";
  ASSERT_TRUE(fs::exists(first));
  EXPECT_EQ(entry_names(first),
            (std::vector<std::string>{"commands.json", "ai_config.json", "audio_config.json",
                                      "overlay_config.json", "profiles/p1.json", "profiles/p2.json",
                                      "profiles_config.json"}));

  // Later the same day: nothing new.
  clock_.advance_s(3600);
  backup._auto_backup_config();
  EXPECT_EQ(snapshot(dir).size(), 2u);

  // The next day: a new archive and a new marker, the old marker gone.
  clock_.advance_s(86400);
  backup._auto_backup_config();
  EXPECT_FALSE(fs::exists(dir / ".last_20231114"));
  EXPECT_TRUE(fs::exists(dir / ".last_20231115"));
  EXPECT_TRUE(fs::exists(dir / "auto_backup_20231115_231320.zip"));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(logs_.empty());

  // A backup imports like an export with all the profiles.
  fs::remove_all(base_ / "profiles");
  fs::remove(base_ / "commands.json");
  const Json result = make().import_from(first);
  EXPECT_EQ(result["importedProfiles"], 2);
  EXPECT_EQ(read_text(base_ / "profiles" / "p2.json"), "{\"name\":\"Minage\",\"commands\":[]}");
}

TEST_F(BackupTest, TheEleventhBackupRemovesTheOldest) {
  write_setup();
  const fs::path dir = base_ / "backups";
  auto backup = make();
  // Makes backups for the 14th to the 23rd and leaves the clock on the 24th, so the next call is
  // the eleventh.
  for (int day = 0; day < 10; ++day) {
    backup._auto_backup_config();
    clock_.advance_s(86400);
  }
  // Each of these two matches only half of a backup's name, the prefix or the `.zip` ending.
  // Clearing out old backups must require both, or it would delete the user's own files.
  write_text(dir / "auto_backup_notes.txt", "garder");
  write_text(dir / "mon_archive.zip", "garder");
  ASSERT_EQ(snapshot(dir).size(), 13u);  // ten archives, a marker, two other files

  backup._auto_backup_config();
  const auto files = snapshot(dir);
  std::vector<std::string> archives;
  for (const auto& [name, bytes] : files) {
    if (name.rfind("auto_backup_", 0) == 0 && name.size() > 4 &&
        name.substr(name.size() - 4) == ".zip")
      archives.push_back(name);
  }
  ASSERT_EQ(archives.size(), 10u);
  // Fixed-width dates make name order the same as time order, and the snapshot is sorted, so the
  // first name is the oldest. The 14th has gone and the 24th has been added.
  EXPECT_EQ(archives.front(), "auto_backup_20231115_221320.zip");
  EXPECT_EQ(archives.back(), "auto_backup_20231124_221320.zip");
  EXPECT_TRUE(files.count("auto_backup_notes.txt"));
  EXPECT_TRUE(files.count("mon_archive.zip"));
  EXPECT_TRUE(files.count(".last_20231124"));
}

TEST_F(BackupTest, FailedBackupIsSilentAndNotRetriedTheSameDay) {
  write_setup();
  // The backups folder is a file: nothing can be done, nothing is thrown or logged.
  write_text(base_ / "backups", "pas un dossier");
  // Each step uses a new object, so what prevents a retry later in this test is the marker on disk
  // and not something remembered in memory.
  make()._auto_backup_config();
  EXPECT_TRUE(logs_.empty());
  // Gives the name back so that a real `backups` folder can be made. No marker could be written
  // while a file stood there, so the day still counts as not done.
  fs::remove(base_ / "backups");

  // The archive cannot be written (a folder holds its name): the marker still stands, so the
  // same day does not try again.
  fs::create_directories(base_ / "backups" / "auto_backup_20231114_221320.zip" / "x");
  make()._auto_backup_config();
  EXPECT_TRUE(fs::exists(base_ / "backups" / ".last_20231114"));
  // With the obstacle gone a retry would succeed, so the missing archive below can only mean that
  // none was tried.
  fs::remove_all(base_ / "backups" / "auto_backup_20231114_221320.zip");
  // A minute later the name would end in `_221420`, which is why that file is looked for and not
  // the blocked one.
  clock_.advance_s(60);
  make()._auto_backup_config();
  EXPECT_FALSE(fs::exists(base_ / "backups" / "auto_backup_20231114_221420.zip"));
  EXPECT_TRUE(logs_.empty());
}

}  // namespace
}  // namespace quorix::settings
