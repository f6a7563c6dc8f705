/*
 * Checks the two texts made from game events: the cleaned wording of a HUD notification, and the
 * prompt block naming the current zone.
 */
#include "game_log_watcher/game_event_text.h"

#include <gtest/gtest.h>

namespace quorix {
namespace {

TEST(CleanHudNotificationText, FoldsLinesAndDropsTheFinalColon) {
  struct Case {
    std::optional<std::string> raw;
    std::string expected;
  };
  // Blanks and line breaks fold into one blank, the ends are trimmed and one final colon goes:
  // "a::" keeps its first colon, "Note: ici" its inner one.
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"   ", ""},
      {":", ""},
      {" \t: ", ""},
      {"Cargo livré:", "Cargo livré"},
      {"Cargo livré :  ", "Cargo livré"},
      {"Note: ici", "Note: ici"},
      {"a::", "a:"},
      {"Contrat\nterminé", "Contrat terminé"},
      {"First part\n second part", "First part second part"},
      {"  a \t  b \n\n  c : ", "a b c"},
      {"x\x1f\x85y", "x y"},
  };
  for (const auto& c : cases) {
    // Shows a null input as <null>, as it would otherwise look like the empty one in a failure.
    EXPECT_EQ(_clean_hud_notification_text(c.raw), c.expected) << c.raw.value_or("<null>");
  }
}

TEST(GameStateToPromptBlock, GivesTheZoneBlockOrNothing) {
  EXPECT_EQ(game_state_to_prompt_block(Json{{"current_zone", "OOC_Alpha_3b_Rock1"}}),
            "\n\nÉtat de la partie en cours (issu du Game.log en temps réel) :\n"
            "- Destination/zone la plus récente : OOC_Alpha_3b_Rock1");
  // A null value, a missing key, a null zone and an empty zone all give no block, heading
  // included.
  EXPECT_EQ(game_state_to_prompt_block(Json()), "");
  EXPECT_EQ(game_state_to_prompt_block(Json::object()), "");
  EXPECT_EQ(game_state_to_prompt_block(Json{{"current_zone", nullptr}}), "");
  EXPECT_EQ(game_state_to_prompt_block(Json{{"current_zone", ""}}), "");
  EXPECT_EQ(game_state_to_prompt_block(Json{{"other", "x"}}), "");
}

}  // namespace
}  // namespace quorix
