// The profiles on their own, beside a real command list: a folder, and recording stand-ins for
// what the controller gives them (journal lines, pushes to the panel, set-aside notices).
#include "app/profile_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridge_table.h"
#include "app/command_list_service.h"
#include "app/profile_texts.h"
#include "settings/profiles.h"
#include "support/clock.h"
#include "tests/common/temp_dir.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

Json one_command(const std::string& phrase, const std::string& keys) {
  return voice::normalize_commands(Json::array({Json{{"phrase", phrase}, {"keys", keys}}}));
}

class ProfileServiceTest : public ::testing::Test {
 protected:
  // Two profiles on disk before start-up, "a1" the active one.
  ProfileServiceTest() {
    settings::ProfileStore store(dir.path(), clock);
    store.write_profile("a1", "Vol", one_command("train", "g"));
    store.write_profile("b2", "Combat", one_command("tir", "space"));
    store.save_active_profile_id("a1");
  }

  void start() {
    commands.register_bridge_methods(table);
    profiles.register_bridge_methods(table);
    profiles.start();
  }

  Json profile_commands(const std::string& id) {
    return settings::ProfileStore(dir.path(), clock).read_profile(id).commands;
  }

  TempDir dir;
  FakeClock clock;
  std::vector<std::string> journal;
  std::vector<std::string> pushes;
  std::vector<std::string> set_aside;  // the files, as the notices name them
  std::vector<std::string> notices;
  CommandListService commands{dir / voice::CONFIG_FILE_NAME, nullptr,
                              [this](const Json& list) { profiles.mirror(list); }};
  ProfileService profiles{
      dir.path(), clock, nullptr, commands,
      ProfileHost{
          .log = [this](std::string_view text, std::string_view) { journal.emplace_back(text); },
          .push = [this](std::string_view script) { pushes.emplace_back(script); },
          .set_aside_notice =
              [this](const std::filesystem::path&, const std::string& shown, const std::string&) {
                set_aside.push_back(shown);
                return "« " + shown + " » est mis de côté.";
              },
          .data_notice = [this](const std::string& text) { notices.push_back(text); },
      }};
  BridgeTable table;
};

TEST_F(ProfileServiceTest, ASwitchPublishesTheProfileAndLaterEditsGoIntoIt) {
  start();
  EXPECT_EQ(commands.items(), one_command("train", "g"));

  BridgeAnswer switched = table.call("profiles_switch", Json::array({"b2"}));
  ASSERT_TRUE(switched.ok) << switched.error;
  EXPECT_EQ(switched.value["ok"], true);
  EXPECT_EQ(switched.value["name"], "Combat");
  EXPECT_EQ(profiles.active_id(), "b2");
  EXPECT_EQ(profiles.active_name(), "Combat");
  EXPECT_EQ(commands.items(), one_command("tir", "space"));
  EXPECT_EQ(Json::parse(read_text(dir / voice::CONFIG_FILE_NAME)), one_command("tir", "space"));
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), profile_active_text("Combat"));

  // An edit of the list is mirrored into the new active profile only.
  ASSERT_TRUE(table.call("add_title", Json::array({"Armes"})).ok);
  EXPECT_EQ(profile_commands("b2"), commands.items());
  EXPECT_EQ(profile_commands("a1"), one_command("train", "g"));

  // A profile that does not exist is refused in the page's answer, and nothing moves.
  BridgeAnswer unknown = table.call("profiles_switch", Json::array({"zz"}));
  ASSERT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.value, (Json{{"ok", false}, {"error", PROFILE_NOT_FOUND_TEXT}}));
  EXPECT_EQ(profiles.active_id(), "b2");
}

TEST_F(ProfileServiceTest, ADamagedActiveProfileIsSetAsideThroughTheHost) {
  const std::filesystem::path damaged = dir / settings::PROFILES_DIR_NAME / "a1.json";
  write_text(damaged, "{ pas du json");
  start();
  EXPECT_EQ(set_aside, std::vector<std::string>{"profiles/a1.json"});
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "« profiles/a1.json » est mis de côté." +
                            was_active_profile_text(profile_replaces_text("Combat")));
  EXPECT_EQ(profiles.active_id(), "b2");
  EXPECT_EQ(commands.items(), one_command("tir", "space"));
  // Nothing wrote over the damaged file.
  EXPECT_EQ(read_text(damaged), "{ pas du json");
}

TEST_F(ProfileServiceTest, TheCycleHotkeyTellsThePanelAndWrapsAround) {
  start();
  profiles.cycle();
  EXPECT_EQ(profiles.active_id(), "b2");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_NE(pushes[0].find("profileSwitchedExternally"), std::string::npos) << pushes[0];
  EXPECT_NE(pushes[0].find("\"b2\""), std::string::npos) << pushes[0];
  profiles.cycle();
  EXPECT_EQ(profiles.active_id(), "a1");
  EXPECT_EQ(commands.items(), one_command("train", "g"));
}

TEST_F(ProfileServiceTest, ForgetAndRescanFollowTheFilesOnDisk) {
  start();
  profiles.forget();
  EXPECT_EQ(profiles.list(), (Json{{"profiles", Json::array()}, {"active", nullptr}}));
  // An import wrote a profile: a rescan lists it with the others.
  settings::ProfileStore(dir.path(), clock).write_profile("c3", "Mine", Json::array());
  profiles.rescan();
  std::vector<std::string> ids;
  for (const Json& entry : profiles.entries()) ids.push_back(entry["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"b2", "c3", "a1"}));
}

}  // namespace
}  // namespace quorix::test
