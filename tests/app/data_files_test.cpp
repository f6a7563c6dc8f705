// The player's data files as the controller keeps them: what it does with a file it cannot
// read, how its saves reach the disk, and what the day's backup holds.
#include <gmock/gmock.h>

#include <map>

#include "app/api_texts.h"
#include "maintenance/archive_reader.h"
#include "platform/test/recording_host.h"
#include "support/data_file.h"
#include "support/json_file.h"
#include "support/local_time.h"
#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Every entry of a ZIP archive, by name, with its bytes.
std::map<std::string, std::string> archive_entries(const fs::path& zip) {
  std::map<std::string, std::string> entries;
  const auto reader = maintenance::open_zip_archive(zip);
  maintenance::ArchiveEntry entry;
  while (reader->next(entry)) {
    std::string bytes;
    reader->read_data([&](std::string_view block) { bytes.append(block); });
    entries[entry.name] = std::move(bytes);
  }
  return entries;
}

class DataFilesTest : public ApiFixture {
 protected:
  std::string aside_name(const std::string& name) const {
    return file_name_text(set_aside_name(name, local_time(clock.now_s())));
  }
};

// The settings files: set aside before their readers see them, so that the next save of a
// setting does not write over what the player had.
TEST_F(DataFilesTest, SettingsFilesThatCannotBeReadAreSetAsideAndTheDefaultsUsed) {
  const std::pair<std::string, std::string> damaged[] = {
      {"ai_config.json", R"({"name": "Nova", )"},
      {"audio_config.json", R"(["mic_gain", 2.0])"},
      {"overlay_config.json", "{\"enabled\": \"oui\xE9\"}"},
      {"profiles_config.json", "null"},
  };
  for (const auto& [name, bytes] : damaged) write_text(dir / name, bytes);
  make_api();
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_text(dir / aside_name(name)), bytes);
  }
  EXPECT_EQ(api->assistant().assistant_name(), "Tarsa");
  EXPECT_EQ(api->get_state()["dataNotices"].size(), 4u);
  EXPECT_THAT(api->get_state()["dataNotices"][0].get<std::string>(),
              HasSubstr(AI_CONFIG_DEFAULTS_TEXT));
  // A setting saved now writes a new file; the player's old one stays where it was put.
  api->assistant().ai_set_name("Orion");
  EXPECT_EQ(read_json_file(dir / "ai_config.json")["name"], "Orion");
  EXPECT_EQ(read_text(dir / aside_name("ai_config.json")), R"({"name": "Nova", )");
}

// A file set aside at a start after the day's backup was made: the backup runs again, and its
// archive holds the set-aside file as it was.
TEST_F(DataFilesTest, TheDaysBackupKeepsTheSetAsideFile) {
  const std::string marker = std::string(".last_") + [this] {
    char day[16] = {};
    const std::tm now = local_time(clock.now_s());
    std::strftime(day, sizeof day, "%Y%m%d", &now);
    return std::string(day);
  }();
  write_text(dir / "backups" / marker, "");
  write_text(dir / "commands.json", "[{\"phrase\": \"Feu\", ");
  daily_backup = true;
  make_api();
  api->maintenance().join_for_tests();
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(dir / "backups")) {
    if (entry.path().extension() == ".zip") archives.push_back(entry.path());
  }
  ASSERT_EQ(archives.size(), 1u);
  const auto entries = archive_entries(archives[0]);
  const auto aside = entries.find(aside_name("commands.json"));
  ASSERT_NE(aside, entries.end());
  EXPECT_EQ(aside->second, "[{\"phrase\": \"Feu\", ");
  EXPECT_EQ(entries.count("commands.json"), 1u);  // the list in use, as every backup has it
}

// Each save flushes its own temporary file with its whole content, then renames it, then
// flushes the folder: after a power cut the file is the old one or the new one, never empty.
TEST_F(DataFilesTest, EverySaveOfThePlayersDataReachesTheDiskBeforeItsRename) {
  RecordingHost host;
  make_api();
  api->set_host(&host);
  const auto expect_durable = [&](const fs::path& file) {
    SCOPED_TRACE(file.string());
    const auto flushes = file_sync.flushes();
    const std::string prefix = file.filename().string() + ".";
    const std::string content = read_text(file);
    std::optional<std::size_t> written;
    for (std::size_t i = 0; i < flushes.size(); ++i) {
      const auto& f = flushes[i];
      // Beside the file, or in the staging folder of an import (moved in whole afterwards).
      const bool beside =
          f.path.parent_path() == file.parent_path() || f.path.parent_path().filename() == "new";
      if (!f.folder && beside && f.path.filename().string().starts_with(prefix) &&
          f.bytes == content) {
        written = i;
      }
    }
    ASSERT_TRUE(written) << "no flush of a temporary file holding the saved content";
    bool folder_after = false;
    for (std::size_t i = *written + 1; i < flushes.size(); ++i) {
      folder_after = folder_after || (flushes[i].folder && flushes[i].path == file.parent_path());
    }
    EXPECT_TRUE(folder_after);
  };
  file_sync.clear();
  api->command_list().add_command({.phrase = "Tir", .keys = "space"});
  expect_durable(dir / "commands.json");
  expect_durable(dir / "profiles" / (*api->profiles().active_id() + ".json"));
  api->profiles().create("Combat", true);
  expect_durable(dir / "profiles_config.json");
  api->assistant().ai_set_name("Orion");
  expect_durable(dir / "ai_config.json");
  api->listening_service().set_mic_gain(1.5);
  expect_durable(dir / "audio_config.json");
  api->overlay().set_enabled(true);
  expect_durable(dir / "overlay_config.json");

  const fs::path archive = dir / "export.zip";
  window.queue_dialog_answer(std::vector<std::string>{archive.string()});
  ASSERT_EQ(api->maintenance().export_config(true)["ok"], true);
  const auto exported = file_sync.flushes();
  ASSERT_GE(exported.size(), 2u);
  EXPECT_EQ(exported[exported.size() - 2].bytes, read_text(archive));
  EXPECT_EQ(exported.back().path, dir.path());
  api->assistant().ai_set_name("Vega");
  file_sync.clear();
  window.queue_dialog_answer(std::vector<std::string>{archive.string()});
  ASSERT_EQ(api->maintenance().import_config()["ok"], true);
  expect_durable(dir / "ai_config.json");
  EXPECT_EQ(read_json_file(dir / "ai_config.json")["name"], "Orion");
}

}  // namespace
}  // namespace quorix::test
