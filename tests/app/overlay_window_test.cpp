#include <atomic>
#include <thread>

#include "app/overlay_texts.h"
#include "platform/test/recording_host.h"
#include "support/json_file.h"
#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

class OverlayWindowTest : public ApiFixture {
 protected:
  Api& make() {
    make_api();
    api->set_host(&host);
    return *api;
  }
  Json file() const { return read_json_file(dir / "overlay_config.json"); }
  std::shared_ptr<RecordingHostWindow> overlay() const { return host.last_window(); }
  RecordingHost host;
};

TEST_F(OverlayWindowTest, FirstOpeningIsOpaqueMoveModeThenADragPositionGivesLockedMode) {
  make();
  EXPECT_EQ(api->overlay().set_enabled(true),
            (Json{{"enabled", true}, {"editMode", true}, {"shown", false}}));
  auto first = overlay();
  ASSERT_TRUE(first);
  const WindowOptions& o = first->options();
  EXPECT_EQ(o.title, "QuorixOverlay");
  EXPECT_EQ(o.page, "overlay.html");
  EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(260, 225));
  EXPECT_TRUE(o.frameless && o.on_top && !o.resizable && !o.transparent);
  EXPECT_EQ(o.background_color, "#0a0e14");
  EXPECT_FALSE(o.x || o.y);
  EXPECT_EQ(file(), (Json{{"enabled", true}}));
  // Opening: switched on, not shown yet, so pushes are dropped; the load replays them. The panel's
  // switch stays on meanwhile (a browser source may open the page much later).
  EXPECT_EQ(api->overlay().get_state(),
            (Json{{"enabled", true}, {"editMode", true}, {"shown", false}}));
  api->overlay().set_zone("Lorville");
  first->fire_loaded();
  EXPECT_EQ(api->overlay().get_state(),
            (Json{{"enabled", true}, {"editMode", true}, {"shown", true}}));
  EXPECT_EQ(
      first->scripts(),
      (std::vector<std::string>{"overlaySetMic(false)", "overlaySetListening(false)",
                                R"js(overlaySetZone("Lorville"))js", "overlaySetEditMode(true)"}));

  EXPECT_EQ(api->overlay().start_native_drag(), (Json{{"ok", true}}));
  first->fire_moved(300, 40);
  EXPECT_EQ(file(), (Json{{"enabled", true}, {"x", 300}, {"y", 40}}));

  EXPECT_EQ(api->overlay().set_enabled(false),
            (Json{{"enabled", false}, {"editMode", true}, {"shown", false}}));
  EXPECT_TRUE(first->destroyed());
  EXPECT_EQ(file(), (Json{{"enabled", false}, {"x", 300}, {"y", 40}}));

  // The next opening, and the next start, take the saved place in locked mode.
  api->overlay().set_enabled(true);
  EXPECT_TRUE(overlay()->options().transparent);
  EXPECT_FALSE(overlay()->options().background_color);
  EXPECT_EQ(overlay()->options().x, 300);
  EXPECT_EQ(api->overlay().get_state()["editMode"], false);
  // Switched off while its page is still opening: that window goes too.
  api->overlay().set_enabled(false);
  api->overlay().set_enabled(true);
  auto opening = overlay();
  EXPECT_EQ(api->overlay().set_enabled(false)["enabled"], false);
  EXPECT_TRUE(opening->destroyed());
  api->overlay().set_enabled(true);
  // It was on when the program last saw it.
  make();
  EXPECT_TRUE(api->overlay().saved_enabled());
}

TEST_F(OverlayWindowTest, ChangingModeReplacesTheWindowWithoutSwitchingTheOverlayOff) {
  write_text(dir / "overlay_config.json", R"({"enabled": true, "x": 12.9, "y": -7})");
  make();
  EXPECT_TRUE(api->overlay().saved_enabled());
  api->overlay().set_enabled(true);
  auto locked = overlay();
  EXPECT_EQ(std::make_pair(*locked->options().x, *locked->options().y), std::make_pair(12, -7));
  locked->fire_loaded();
  // The same mode with a window open: nothing happens.
  EXPECT_EQ(api->overlay().set_edit_mode(false), false);
  EXPECT_EQ(host.windows().size(), 1u);

  EXPECT_EQ(api->overlay().set_edit_mode(true), true);
  ASSERT_EQ(host.windows().size(), 2u);
  EXPECT_TRUE(locked->destroyed());
  auto moving = overlay();
  EXPECT_FALSE(moving->options().transparent);
  EXPECT_EQ(moving->options().x, 12);
  // The replaced window's closing neither switched the overlay off nor wrote "enabled": false.
  EXPECT_EQ(api->overlay().get_state()["enabled"], true);
  EXPECT_EQ(file()["enabled"], true);
  moving->fire_loaded();
  EXPECT_EQ(moving->calls_of("overlaySetEditMode"),
            (std::vector<std::string>{"overlaySetEditMode(true)"}));
  // A late event of the replaced window changes nothing.
  locked->fire_moved(999, 999);
  EXPECT_EQ(file()["x"], 12);
}

TEST_F(OverlayWindowTest, ModeChosenWhileOffIsReportedButTheNextOpeningFollowsThePosition) {
  write_text(dir / "overlay_config.json", R"({"enabled": false, "x": 5, "y": 6})");
  make();
  EXPECT_EQ(api->overlay().set_edit_mode(true), true);
  EXPECT_EQ(api->overlay().get_state()["editMode"], true);
  EXPECT_TRUE(host.windows().empty());
  api->overlay().set_enabled(true);
  EXPECT_TRUE(overlay()->options().transparent);
  EXPECT_EQ(api->overlay().get_state()["editMode"], false);
}

TEST_F(OverlayWindowTest, HalfAPositionIsNoPosition) {
  write_text(dir / "overlay_config.json", R"({"enabled": true, "x": 100})");
  make();
  api->overlay().set_enabled(true);
  EXPECT_FALSE(overlay()->options().x);
  EXPECT_FALSE(overlay()->options().transparent);
}

TEST_F(OverlayWindowTest, NativeDragNeedsTheMoveModeAndALoadedWindow) {
  write_text(dir / "overlay_config.json", R"({"enabled": true, "x": 1, "y": 2})");
  make();
  api->overlay().set_enabled(true);  // locked
  overlay()->fire_loaded();
  // A press as the overlay is locked or replaced moves nothing and says nothing.
  const Json refused{{"ok", false}};
  EXPECT_EQ(api->overlay().start_native_drag(), refused);
  api->overlay().set_edit_mode(true);  // a new window, not loaded yet
  EXPECT_EQ(api->overlay().start_native_drag(), refused);
  EXPECT_TRUE(log_lines().empty());
  overlay()->fire_loaded();
  // A drag the system refuses is answered `ok` false and told once, in the panel's journal.
  overlay()->set_drag_failure("pas de pointeur");
  const BridgeResult r = api->call("overlay_start_native_drag", Json::array());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, refused);
  EXPECT_EQ(log_lines(),
            (std::vector<std::pair<std::string, std::string>>{
                {"[Erreur overlay] Glisser natif impossible : pas de pointeur", "error"}}));
}

TEST_F(OverlayWindowTest, ClosingsByThePlayerAndByTheProgramEnd) {
  make();
  api->overlay().set_enabled(true);
  overlay()->fire_loaded();
  overlay()->fire_moved(50, 60);
  // The player closes the overlay itself: off, and the file says so with the last place.
  overlay()->fire_closed();
  EXPECT_EQ(api->overlay().get_state()["enabled"], false);
  EXPECT_EQ(file(), (Json{{"enabled", false}, {"x", 50}, {"y", 60}}));

  // The program ends with the overlay on: the file keeps "enabled": true.
  api->overlay().set_enabled(true);
  overlay()->fire_loaded();
  api->overlay().close_for_exit();
  EXPECT_TRUE(overlay()->destroyed());
  EXPECT_EQ(file(), (Json{{"enabled", true}, {"x", 50}, {"y", 60}}));
}

TEST_F(OverlayWindowTest, FailuresToOpenAreLoggedAndLeaveTheOverlayOff) {
  make_api();  // no host yet
  EXPECT_EQ(api->overlay().set_enabled(true)["enabled"], true);
  EXPECT_EQ(api->overlay().get_state()["enabled"], false);
  EXPECT_EQ(log_lines().back().first, OVERLAY_HOST_NOT_READY_TEXT);
  api->set_host(&host);
  host.set_creation_failure("écran absent");
  api->overlay().set_enabled(true);
  EXPECT_EQ(log_lines().back().first, overlay_window_failed_text("écran absent"));
  EXPECT_FALSE(std::filesystem::exists(dir / "overlay_config.json"));
  // Twice while opening: one window.
  host.set_creation_failure(std::nullopt);
  api->overlay().set_enabled(true);
  api->overlay().set_enabled(true);
  EXPECT_EQ(host.windows().size(), 1u);
  EXPECT_EQ(api->overlay().report_error("x is undefined"), (Json{{"ok", true}}));
  EXPECT_EQ(log_lines().back(),
            std::make_pair(overlay_script_error_text("x is undefined"), std::string("error")));
}

// The host's event thread reports moves while a page switches the overlay off: the file ends
// with the state in force (off, at the last position kept), whichever save ran last.
TEST_F(OverlayWindowTest, SavesFromTheMoveAndOffPathsAtOnceLeaveTheLastState) {
  make();
  for (int round = 0; round < 30; ++round) {
    api->overlay().set_enabled(true);
    auto window = overlay();
    window->fire_loaded();
    std::atomic<int> moved{0};
    std::thread events([&window, &moved] {
      for (int x = 1; x <= 40; ++x) {
        window->fire_moved(x, 5);
        ++moved;
      }
    });
    // Switched off in the middle of the moves.
    while (moved.load() < 3) std::this_thread::yield();
    api->overlay().set_enabled(false);
    events.join();
    const Json saved = file();
    EXPECT_EQ(saved["enabled"], false) << round;
    // The next opening takes the position the file holds.
    api->overlay().set_enabled(true);
    const std::optional<int> x = overlay()->options().x;
    EXPECT_EQ(x ? Json(*x) : Json(nullptr), saved.value("x", Json(nullptr))) << round;
    api->overlay().set_enabled(false);
  }
}

}  // namespace
}  // namespace quorix::test
