/*
 * Checks that each setter of the overlay feed returns the script that updates the page, and that a
 * replay rebuilds the last known values.
 */
#include "overlay/overlay_feed.h"

#include <gtest/gtest.h>

namespace quorix::overlay {
namespace {

TEST(OverlayFeed, ReplaysOnlyWhatIsKnownInOrder) {
  OverlayFeed feed;
  // A new feed replays only the listening flag, which comes from the argument.
  EXPECT_EQ(feed.replay_scripts(false), std::vector<std::string>{"overlaySetListening(false)"});
  EXPECT_EQ(feed.set_last_command("scanner (v)"), R"js(overlaySetLastCommand("scanner (v)"))js");
  // Replaces the first command, so the replay holds only this one.
  feed.set_last_command("bouclier (insert)");
  feed.set_zone("Port Olisar");
  feed.set_phrase("dis \"bonjour\" \\ \n à l'équipage");
  feed.set_listening(true);  // the replay uses the current flag instead
  feed.set_mic(true);
  EXPECT_EQ(feed.replay_scripts(false),
            (std::vector<std::string>{
                "overlaySetMic(true)",
                "overlaySetListening(false)",
                R"js(overlaySetPhrase("dis \"bonjour\" \\ \n \u00e0 l'\u00e9quipage"))js",
                R"js(overlaySetZone("Port Olisar"))js",
                R"js(overlaySetLastCommand("bouclier (insert)"))js",
            }));
  Json state = feed.last_state();
  EXPECT_EQ(state["listening"], true);
  // The ai value was never set, so its key is absent rather than empty.
  EXPECT_FALSE(state.contains("ai"));
}

}  // namespace
}  // namespace quorix::overlay
