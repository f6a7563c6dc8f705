// A native overlay window reads the overlay's feed as the page does: the feed's own scripts
// set the state it draws, anything else leaves it as it was; and the routing host hands the
// overlay's page to the native maker and every other page to the host it wraps.
#include "platform/overlay_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/overlay_feed.h"
#include "platform/overlay_routing_host.h"
#include "platform/test/recording_host.h"
#include "support/page_script.h"

namespace quorix {
namespace {

// The scripts go from the feed straight into the parser, so the quoting done by one is checked
// against the unquoting done by the other. Each field gets a value that differs from that of a
// fresh state.
TEST(OverlayViewTest, TheFeedsScriptsSetWhatIsDrawn) {
  overlay::OverlayFeed feed;
  OverlayViewState state;
  const std::string tricky = "dit \"stop\"\\ là\nsuite 🚀";
  for (const std::string& script :
       {feed.set_mic(true), feed.set_listening(true), feed.set_phrase(tricky),
        feed.set_ai("prêt · mistral"), feed.set_zone("Port Olisar"),
        feed.set_last_command("train (ctrl+g)"), page_call("overlaySetEditMode", {true})})
    ASSERT_TRUE(apply_overlay_push(script, state)) << script;
  // The values go by position: microphone, listening, edit mode, phrase, ai, zone, last command. A
  // change in the order of the struct's fields must be followed here and in the texts test below.
  OverlayViewState expected{
      true, true, true, tricky, "prêt · mistral", "Port Olisar", "train (ctrl+g)"};
  EXPECT_EQ(state, expected);

  // The replay of a page that loads gives the same state on a fresh view.
  OverlayViewState replayed;
  // Edit mode was sent by a page call of its own and the feed was never told of it, so a replay
  // cannot restore it.
  replayed.edit_mode = true;
  for (const std::string& script : feed.replay_scripts(true))
    ASSERT_TRUE(apply_overlay_push(script, replayed)) << script;
  EXPECT_EQ(replayed, expected);

  ASSERT_TRUE(apply_overlay_push(feed.set_mic(false), state));
  // An empty text is a value like any other: it replaces the zone instead of being skipped.
  ASSERT_TRUE(apply_overlay_push(feed.set_zone(""), state));
  EXPECT_FALSE(state.mic);
  EXPECT_EQ(state.zone, "");
}

// A script is accepted only as one whole call of a known function with one argument of the right
// type. The state starts with values of its own, so a refusal that had cleared or half changed it
// would show.
TEST(OverlayViewTest, ScriptsThatAreNotTheOverlaysCallsChangeNothing) {
  OverlayViewState before;
  before.phrase = "avant";
  before.mic = true;
  // The row with alert(1) begins with a valid call, which must not be applied before the rest has
  // been read. The last row has a misspelt literal that must not pass for true.
  for (const char* script :
       {"", "overlaySetMic", "overlaySetMic()", "overlaySetMic(true, false)",
        "overlaySetMic(\"oui\")", "overlaySetPhrase(true)", "overlaySetPhrase(\"x\"",
        "appendLog(\"x\", \"info\")", "overlaySetZone(\"a\"); alert(1)", "overlaySetMic(tru)"}) {
    OverlayViewState state = before;
    EXPECT_FALSE(apply_overlay_push(script, state)) << script;
    EXPECT_EQ(state, before) << script;
  }
  OverlayViewState state = before;
  // Blanks before the call and a closing semicolon are allowed, and null clears a text field.
  EXPECT_TRUE(apply_overlay_push("  overlaySetPhrase(null);", state));
  EXPECT_EQ(state.phrase, "");
}

TEST(OverlayViewTest, TextsAreThePagesWords) {
  OverlayViewState state;
  OverlayTexts texts = overlay_texts(state);
  EXPECT_EQ(texts.mic, "Micro coupé");
  EXPECT_EQ(texts.listening, "Écoute arrêtée");
  // Each empty text is drawn as a dash, so no line of the overlay is left blank.
  for (const std::string& value : {texts.phrase, texts.command, texts.ai, texts.zone})
    EXPECT_EQ(value, "—");
  state = {true, true, false, "train", "hors ligne", "Lorville", "train (g)"};
  texts = overlay_texts(state);
  EXPECT_EQ(texts.mic, "Micro ouvert");
  EXPECT_EQ(texts.listening, "Écoute active");
  // Only the phrase gets quotation marks; the command, ai and zone texts are drawn as they are.
  EXPECT_EQ(texts.phrase, "« train »");
  EXPECT_EQ(texts.command, "train (g)");
  EXPECT_EQ(texts.ai, "hors ligne");
  EXPECT_EQ(texts.zone, "Lorville");
}

TEST(OverlayRoutingHostTest, TheOverlayPageGoesToTheMakerTheRestToTheWrappedHost) {
  RecordingHost inner;
  std::vector<WindowOptions> made;
  // The maker returns this one window, so comparing pointers below shows that the routing host
  // passes it on as it is.
  auto native = std::make_shared<RecordingHostWindow>(WindowOptions{}, WindowEvents{});
  OverlayRoutingHost host(inner, "overlay.html", [&](const WindowOptions& options, WindowEvents) {
    made.push_back(options);
    return native;
  });
  // This bridge sends back the method and the arguments it was given, which lets the answer prove
  // that both arrived unchanged.
  host.set_bridge([](std::string_view method, const Json& args) {
    return BridgeAnswer{true, Json{{"method", std::string(method)}, {"args", args}}, ""};
  });

  WindowOptions panel;
  panel.page = "index.html";
  const std::shared_ptr<WebViewWindow> panel_window = host.create_window(panel, {});
  WindowOptions overlay;
  overlay.page = "overlay.html";
  overlay.title = "QuorixOverlay";
  const std::shared_ptr<WebViewWindow> overlay_window = host.create_window(overlay, {});

  ASSERT_EQ(inner.windows().size(), 1u);
  EXPECT_EQ(inner.last_window()->options().page, "index.html");
  EXPECT_EQ(panel_window, inner.last_window());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].title, "QuorixOverlay");
  EXPECT_EQ(overlay_window, native);

  // The wrapped host's pages call the bridge set on the routing host.
  const BridgeAnswer answer = inner.call("overlay_get_state", Json::array({1}));
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["method"], "overlay_get_state");
  EXPECT_EQ(answer.value["args"], Json::array({1}));
  EXPECT_EQ(host.description(), inner.description());
}

// A null window from the maker becomes an exception, so callers of create_window need not expect
// null. The wrapped host is not used as a fallback either, and its list of windows stays empty.
TEST(OverlayRoutingHostTest, AMakerThatFailsIsTheHostsFailure) {
  RecordingHost inner;
  OverlayRoutingHost host(inner, "overlay.html", [](const WindowOptions&, WindowEvents) {
    return std::shared_ptr<WebViewWindow>();
  });
  WindowOptions overlay;
  overlay.page = "overlay.html";
  EXPECT_THROW(host.create_window(overlay, {}), std::runtime_error);
  EXPECT_TRUE(inner.windows().empty());
}

}  // namespace
}  // namespace quorix
