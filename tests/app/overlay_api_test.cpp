/*
 * Takes one recording window through the overlay's stages (none attached, loading, loaded) and
 * checks that values set early are remembered and delivered by push_full_state, while setters
 * called after loading push at once.
 */
#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

class OverlayApiTest : public ApiFixture {};

TEST_F(OverlayApiTest, SettersRememberWhileOffAndTheReplayDelivers) {
  make_api();
  RecordingWindow overlay;
  // This one call supplies two entries of the replay below: the phrase and the last command,
  // "scanner (v)".
  api->dispatch().handle_text("scanner");
  api->overlay().set_ai("prêt · llama3.2");
  api->overlay().set_window_for_tests(&overlay, false);  // loading: pushes are dropped
  api->overlay().set_zone("Lorville");
  EXPECT_TRUE(overlay.scripts().empty());
  api->overlay().set_window_for_tests(&overlay, true);  // loaded
  api->overlay().push_full_state();
  // The microphone indicator was set off when the construction opened the gate.
  EXPECT_EQ(overlay.scripts(), (std::vector<std::string>{
                                   "overlaySetMic(false)",
                                   "overlaySetListening(false)",
                                   R"js(overlaySetPhrase("scanner"))js",
                                   R"js(overlaySetAi("pr\u00eat \u00b7 llama3.2"))js",
                                   R"js(overlaySetZone("Lorville"))js",
                                   R"js(overlaySetLastCommand("scanner (v)"))js",
                               }));
  // Drops the replay so the next comparison sees only direct pushes.
  overlay.clear();
  api->overlay().set_mic(true);
  // Listening was already false in the replay, yet a push is still expected: unchanged values are
  // sent again.
  api->overlay().set_listening(false);
  EXPECT_EQ(overlay.scripts(),
            (std::vector<std::string>{"overlaySetMic(true)", "overlaySetListening(false)"}));
  EXPECT_TRUE(window.calls_of("overlaySetMic").empty());  // never on the panel
}

}  // namespace
}  // namespace quorix::test
