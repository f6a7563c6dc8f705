#include "app/startup.h"

#include <thread>

#include "app/startup_texts.h"
#include "app/tray_menu.h"
#include "platform/test/desktop/recording_image_layer.h"
#include "platform/test/desktop/recording_tray.h"
#include "platform/test/recording_host.h"
#include "support/json_file.h"
#include "tests/app/api_fixture.h"
#include "tests/common/eventually.h"

namespace quorix::test {
namespace {

// Startup objects are locals of each test, so the fixture's clock, streams and host, which they
// hold by pointer, outlive them.
class StartupTest : public ::testing::Test {
 protected:
  ApiServices services() {
    ApiServices s;
    s.base_dir = dir.path();
    s.clock = &clock;
    s.diagnostics = &diagnostics;
    s.start_speech_worker = false;
    s.start_daily_backup = false;
    return s;
  }
  // Components are addressed by position: 2 is the synthetic input, and 4 and 5 are the ones a
  // session without X lacks. Installing never makes the stubbed test pass; only the returned flag
  // and error text tell success from failure.
  StartupOptions options(bool install_fails = false) {
    StartupOptions o;
    o.components = runtime_components();
    o.components[2].test = [] { return false; };  // the synthetic input is missing
    o.components[2].install = [install_fails](std::string* error) {
      if (install_fails) *error = "pas de droits";
      return !install_fails;
    };
    // Counts the calls, so that a test can tell one load of the components from none or from a
    // repeated one.
    o.import_runtime = [this] {
      ++imports;
      Api::RuntimeComponents c;
      c.input = &input;
      return c;
    };
    o.clock = &clock;
    o.err = &err;
    return o;
  }
  // Recovers the message from each recorded script. "appendLog(" takes 10 characters and the
  // closing parenthesis one more, hence size - 11: appendLog("abc") has 16 characters, the 5 from
  // offset 10 are "abc" with its quotes, and the brackets added around them make a JSON array
  // whose first element is the message.
  std::vector<std::string> logged(RecordingWindow& w) const {
    std::vector<std::string> out;
    for (const auto& script : w.calls_of("appendLog"))
      out.push_back(Json::parse("[" + script.substr(10, script.size() - 11) + "]")[0]);
    return out;
  }

  TempDir dir;
  FakeClock clock;
  std::ostringstream diagnostics;
  std::ostringstream err;
  // The recorder takes the clock, and the input below takes both, so these three must stay
  // declared in this order.
  InputRecorder recorder{clock};
  RecordingInput input{clock, recorder};
  RecordingHost host;
  std::atomic<int> imports{0};
};

TEST_F(StartupTest, NormalPathShowsTheWindowThenChecksAndLoadsTheComponents) {
  // Both sizes are above the minimum of 860 by 640 checked below, so they must come through
  // unchanged.
  write_text(dir / "window_config.json", R"({"width": 900, "height": 700})");
  Startup startup(services(), DesktopFacilities{&host}, options());
  host.set_run([&] {
    auto window = host.last_window();
    ASSERT_TRUE(window);
    const WindowOptions& o = window->options();
    EXPECT_EQ(o.title, "Star Citizen — QUORIX");
    EXPECT_EQ(o.page, "index.html");
    EXPECT_TRUE(o.hidden);
    EXPECT_EQ(std::make_tuple(o.width, o.height, o.min_width, o.min_height),
              std::make_tuple(900, 700, 860, 640));
    EXPECT_EQ(o.background_color, "#0a0e14");
    // The pages reach the controller through the host's bridge.
    EXPECT_EQ(host.call("test_phrase", Json::array({"scanner"})).value["route"], "command");
    // Before the check has passed, listening is refused for want of the input facility.
    EXPECT_EQ(startup.api()->listening_service().start_listening(nullptr)["ok"], false);
    window->fire_loaded();
    EXPECT_EQ(window->operations().front(), "show");
    // The check outlives the load event; without this wait the callback could return before the
    // log is complete.
    startup.join_checks_for_tests();
  });
  EXPECT_EQ(startup._main_fast_path(load_window_config(dir.path(), nullptr)), 0);
  auto window = host.last_window();
  std::vector<std::string> lines = logged(*window);
  // Index 12 is the highest one read below, so a shorter log stops the test here.
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[0], CHECK_STARTED_TEXT);
  EXPECT_EQ(lines[1], check_component_text("Vosk (reconnaissance vocale)"));
  EXPECT_EQ(lines[10], missing_count_text(1));
  EXPECT_EQ(lines[12], installed_text("uinput/XTest (simulation clavier)"));
  // Every log line of the check is matched by one splash status.
  EXPECT_EQ(window->calls_of("splashSetStatus").size(), lines.size());
  EXPECT_EQ(window->scripts().back(), "hideSplashOverlay()");
  EXPECT_EQ(imports, 1);
  EXPECT_FALSE(startup.tray_state().active);  // no tray facility here
  // A page loaded again does not wait for a check that will not run again.
  window->clear();
  window->fire_loaded();
  // The whole list is compared: a second load must add no log line and no splash status.
  EXPECT_EQ(window->scripts(), (std::vector<std::string>{"hideSplashOverlay()"}));
}

TEST_F(StartupTest, AFailedInstallationStillLoadsWhatIsThere) {
  Startup startup(services(), DesktopFacilities{&host}, options(/*install_fails=*/true));
  host.set_run([&] {
    host.last_window()->fire_loaded();
    startup.join_checks_for_tests();
  });
  startup._main_fast_path(WindowConfig{});
  auto window = host.last_window();
  std::vector<std::string> lines = logged(*window);
  // With an empty detail the text function gives the fixed start of the message, and rfind limited
  // to position 0 matches only there.
  EXPECT_EQ(lines.back().rfind(dependencies_missing_text(""), 0), 0u);
  EXPECT_NE(lines.back().find("libxtst6"), std::string::npos);
  EXPECT_EQ(window->scripts().back(), "hideSplashOverlay()");
  // Each facility on its own: the others are loaded all the same.
  EXPECT_EQ(imports, 1);
  EXPECT_NE(err.str().find("pas de droits"), std::string::npos);
}

// No X display (a Wayland-only session, a server): the keyboard and mouse hooks cannot be had,
// but the synthetic input (uinput works without X) and the tray still are, and the log tells
// the real cause instead of packages to install.
TEST_F(StartupTest, AFacilityTheSessionLacksTakesNoOtherWithIt) {
  const std::string cause = "aucun écran X (DISPLAY) : cette session n'a ni serveur X ni XWayland";
  StartupOptions o = options();
  // Undoes the fixture's default, which reports the synthetic input as missing.
  o.components[2].test = [] { return true; };
  for (int i : {4, 5}) {
    o.components[i].test = [] { return false; };
    // The cause is captured by value because the options are moved into Startup.
    o.components[i].cause = [cause] { return cause; };
  }
  RecordingTrayFacility tray;
  RecordingImageLayer images;
  Startup startup(services(), DesktopFacilities{&host, nullptr, &tray, &images}, std::move(o));
  host.set_run([&] {
    host.last_window()->fire_loaded();
    startup.join_checks_for_tests();
  });
  startup._main_fast_path(WindowConfig{});
  std::vector<std::string> lines = logged(*host.last_window());
  EXPECT_EQ(imports, 1);
  EXPECT_TRUE(startup.tray_state().active);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      component_unavailable_text("Xlib (touches globales)", cause)),
            lines.end());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("apt-get"), std::string::npos) << line;
    EXPECT_EQ(line.find(dependencies_missing_text("")), std::string::npos) << line;
  }
  // Listening is not refused for want of the synthetic input.
  std::filesystem::create_directories(dir / "model");
  const Json refused = startup.api()->listening_service().start_listening((dir / "model").string());
  // A missing "error" key reads as an empty string, so this holds whether listening started or was
  // refused for another reason.
  EXPECT_NE(refused.value("error", std::string()), "Le module simulation clavier est manquant.");
  // The call above may have started listening, so it is ended before the fixture goes.
  startup.api()->listening_service().stop_listening();
}

TEST_F(StartupTest, TheOverlayComesBackWhenItWasOnAtTheLastExit) {
  write_text(dir / "overlay_config.json", R"({"enabled": true, "x": 10, "y": 20})");
  Startup startup(services(), DesktopFacilities{&host}, options());
  host.set_run([&] {
    // Index 0 is the main window; last_window() could already be the overlay here.
    host.windows()[0]->fire_loaded();
    EXPECT_TRUE(eventually([&] { return host.windows().size() == 2; }));
    startup.join_checks_for_tests();
  });
  startup._main_fast_path(WindowConfig{});
  ASSERT_EQ(host.windows().size(), 2u);
  EXPECT_EQ(host.windows()[1]->options().title, "QuorixOverlay");
  EXPECT_TRUE(host.windows()[1]->options().transparent);
}

TEST_F(StartupTest, QuittingSavesTheGeometryAndClosesTheOverlayWithTheWindow) {
  write_text(dir / "overlay_config.json", R"({"enabled": false, "x": 10, "y": 20})");
  Startup startup(services(), DesktopFacilities{&host}, options());
  host.set_run([&] {
    auto window = host.windows()[0];
    // The geometry is given as x, y, width, height, and must reappear under those names in the
    // file read below.
    window->set_geometry(WindowGeometry{40, 50, 1200, 800});
    // Opens the second window and turns the stored false into true, so the final check cannot pass
    // on the file as first written.
    startup.api()->overlay().set_enabled(true);
    startup.quit();
    EXPECT_TRUE(window->destroyed());
    EXPECT_TRUE(host.windows()[1]->destroyed());
  });
  startup._main_fast_path(WindowConfig{});
  EXPECT_EQ(read_json_file(dir / "window_config.json"),
            (Json{{"width", 1200}, {"height", 800}, {"x", 40}, {"y", 50}}));
  // Closed with the program: it comes back at the next start.
  EXPECT_EQ(read_json_file(dir / "overlay_config.json")["enabled"], true);
}

TEST_F(StartupTest, FallbackPathThatCannotInstallEndsWithStatusOne) {
  Startup startup(services(), DesktopFacilities{&host}, options(/*install_fails=*/true));
  EXPECT_EQ(startup._main_legacy_path(WindowConfig{}), 1);
  // The failure comes before any window exists, so the error stream is where the message is looked
  // for.
  EXPECT_TRUE(host.windows().empty());
  EXPECT_NE(err.str().find(dependencies_missing_stop_text("")), std::string::npos);
}

TEST_F(StartupTest, FallbackPathReplaysTheCheckIntoTheActivityLog) {
  Startup startup(services(), DesktopFacilities{&host}, options());
  host.set_run([&] {
    // The controller was built with the components already loaded.
    EXPECT_EQ(imports, 1);
    // No check has to be joined here: it was over before the callback began, and loading the page
    // only replays its lines.
    host.last_window()->fire_loaded();
  });
  EXPECT_EQ(startup._main_legacy_path(WindowConfig{}), 0);
  auto window = host.last_window();
  std::vector<std::string> lines = logged(*window);
  EXPECT_EQ(lines.front(), CHECK_STARTED_TEXT);
  EXPECT_EQ(lines.back(), LOADING_TEXT);
  EXPECT_EQ(window->scripts().back(), "hideSplashOverlay()");
}

}  // namespace
}  // namespace quorix::test

namespace quorix::test {
namespace {

// Adds a tray and an image layer to the fixture; the base tests that pass only a host rely on the
// tray staying inactive.
class StartupTrayTest : public StartupTest {
 protected:
  RecordingTrayFacility tray;
  RecordingImageLayer images;
};

TEST_F(StartupTrayTest, TheTrayStartsAfterTheCheckAndItsQuitEntryEndsTheProgram) {
  Startup startup(services(), DesktopFacilities{&host, nullptr, &tray, &images}, options());
  host.set_run([&] {
    auto window = host.last_window();
    window->fire_loaded();
    startup.join_checks_for_tests();
    EXPECT_TRUE(startup.tray_state().active);
    // Closing the window with the icon active only hides it.
    EXPECT_FALSE(window->fire_closing());
    EXPECT_EQ(window->operations().back(), "hide");
    // "Afficher QUORIX" brings it back.
    EXPECT_TRUE(tray.run_default());
    // The menu action may take effect after run_default() has returned, hence the polling; the
    // same goes for quitting.
    EXPECT_TRUE(eventually([&] { return window->operations().back() == "restore"; }));
    EXPECT_TRUE(tray.run({TRAY_QUIT_TEXT}));
    EXPECT_TRUE(eventually([&] { return window->destroyed(); }));
  });
  startup._main_fast_path(WindowConfig{});
  EXPECT_TRUE(tray.stopped());
  EXPECT_TRUE(startup.tray_state().quitting);
}

}  // namespace
}  // namespace quorix::test
