// The command list on its own: a folder, a recording flush and a recording mirror stand in for
// the profiles that the controller keeps beside it.
#include "app/command_list_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/test/recording_file_sync.h"
#include "tests/common/temp_dir.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

class CommandListServiceTest : public ::testing::Test {
 protected:
  CommandListServiceTest() { service.register_bridge_methods(table); }

  Json saved() const { return Json::parse(read_text(dir / "commands.json")); }

  TempDir dir;
  RecordingFileSync sync;
  std::vector<Json> mirrored;
  CommandListService service{dir / "commands.json", &sync,
                             [this](const Json& commands) { mirrored.push_back(commands); }};
  BridgeTable table;
};

TEST_F(CommandListServiceTest, AnEditThroughTheBridgePublishesSavesAndMirrorsTheSameList) {
  const auto before = service.snapshot();
  BridgeAnswer added = table.call("add_command", Json::array({"Train", "G"}));
  ASSERT_TRUE(added.ok) << added.error;
  const Json expected = Json::array({Json{{"type", "command"},
                                          {"phrase", "Train"},
                                          {"keys", "g"},
                                          {"synonyms", Json::array()},
                                          {"hold", false},
                                          {"repeat_count", 1},
                                          {"repeat_delay", 0.1}}});
  EXPECT_EQ(added.value, expected);
  EXPECT_EQ(service.items(), expected);
  EXPECT_EQ(saved(), expected);
  EXPECT_EQ(mirrored, std::vector<Json>{expected});
  // The typed form and the matcher follow the published items.
  const auto after = service.snapshot();
  ASSERT_EQ(after->typed.size(), 1u);
  EXPECT_EQ(std::get<voice::Command>(after->typed[0]).keys, "g");
  EXPECT_EQ(after->matcher.find_strict("train"), std::optional<std::size_t>(0));
  // A reader that took the list before the edit keeps that version whole.
  EXPECT_EQ(before->items, Json::array());
  EXPECT_TRUE(before->typed.empty());
}

TEST_F(CommandListServiceTest, AnEditThatChangesNothingWritesNothing) {
  ASSERT_TRUE(table.call("add_title", Json::array({"Vol"})).ok);
  const auto published = service.snapshot();
  const std::string file_before = read_text(dir / "commands.json");
  sync.clear();
  mirrored.clear();
  struct Case {
    const char* method;
    Json args;
  };
  const Case refused[] = {
      {"add_command", Json::array({"   ", "g"})},
      {"edit_title", Json::array({5, "Combat"})},
      {"move_item", Json::array({0, "up"})},
      {"add_synonym", Json::array({0, "un titre n'en a pas"})},
      {"delete_command", Json::array({"abc"})},
      {"append_items", Json::array({"pas une liste"})},
  };
  for (const Case& c : refused) {
    BridgeAnswer r = table.call(c.method, c.args);
    EXPECT_TRUE(r.ok) << c.method;
    EXPECT_EQ(r.value, published->items) << c.method;
    EXPECT_EQ(service.snapshot(), published) << c.method;
  }
  EXPECT_EQ(read_text(dir / "commands.json"), file_before);
  EXPECT_TRUE(sync.flushes().empty());
  EXPECT_TRUE(mirrored.empty());
}

TEST_F(CommandListServiceTest, AFailedSaveRejectsTheCallButTheListInMemoryMovesOn) {
  ASSERT_TRUE(table.call("add_command", Json::array({"Train", "g"})).ok);
  const std::string file_before = read_text(dir / "commands.json");
  mirrored.clear();
  sync.refuse_files([](const std::filesystem::path&) { return true; });

  BridgeAnswer r = table.call("delete_command", Json::array({0}));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  // The page learns that the file is behind; the file keeps the last list that was saved,
  // and the profile is not given a list that commands.json does not hold.
  EXPECT_EQ(service.items(), Json::array());
  EXPECT_EQ(read_text(dir / "commands.json"), file_before);
  EXPECT_TRUE(mirrored.empty());
}

TEST_F(CommandListServiceTest, ReplaceSavesWithoutMirroringAndSaveMirrorsOnlyWhenAsked) {
  const Json defaults = voice::normalized_default_commands();
  service.replace(defaults);
  EXPECT_EQ(service.items(), defaults);
  EXPECT_EQ(saved(), defaults);
  EXPECT_TRUE(mirrored.empty());

  service.save(Json::array(), /*mirror_to_profile=*/false);
  EXPECT_TRUE(mirrored.empty());
  service.save(defaults);
  EXPECT_EQ(mirrored, std::vector<Json>{defaults});
  // save() leaves the published list alone.
  EXPECT_EQ(service.items(), defaults);
}

}  // namespace
}  // namespace quorix::test
