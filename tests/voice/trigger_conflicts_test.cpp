#include "voice/trigger_conflicts.h"

#include <gtest/gtest.h>

namespace quorix::voice {
namespace {

Json command_item(std::string phrase, std::vector<std::string> synonyms = {}) {
  return Json{{"type", "command"}, {"phrase", phrase}, {"keys", "k"}, {"synonyms", synonyms}};
}

TEST(TriggerConflicts, ALaterCommandWithAnEqualTriggerIsShadowedByTheEarlierOne) {
  const Json items = Json::array({
      command_item("Train d'atterrissage"),
      Json{{"type", "title"}, {"text", "scanner"}},  // titles have no triggers
      command_item("scanner", {"radar"}),
      command_item("train datterrissage"),  // the first one's trigger without its apostrophe
      command_item("  RADAR "),             // case and blanks do not count
      command_item("mode quantique"),
  });
  EXPECT_EQ(shadowed_triggers(items),
            (std::vector<TriggerConflict>{{3, 0, "train datterrissage"}, {4, 2, "radar"}}));
}

TEST(TriggerConflicts, ATextIsComparedWithEveryOtherCommandButItsOwn) {
  const Json items = Json::array({
      command_item("scanner", {"radar de bord"}),
      command_item("bouclier"),
      command_item("train d'atterrissage"),
  });
  // As a phrase: its three forms; as a synonym: two (no form without the apostrophe).
  EXPECT_EQ(commands_sharing_text(items, "Radar de bord", false, std::nullopt),
            (std::vector<std::size_t>{0}));
  EXPECT_EQ(commands_sharing_text(items, "train datterrissage", false, std::nullopt),
            (std::vector<std::size_t>{2}));
  EXPECT_EQ(commands_sharing_text(items, "train d atterrissage", true, std::nullopt),
            (std::vector<std::size_t>{2}));
  EXPECT_TRUE(commands_sharing_text(items, "scanner", false, 0).empty());
  EXPECT_EQ(commands_sharing_text(items, "scanner", true, 1), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(commands_sharing_text(items, "  ", false, std::nullopt).empty());
}

}  // namespace
}  // namespace quorix::voice
