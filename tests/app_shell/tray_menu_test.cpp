/*
 * Checks the tray icon's menu, image and actions against fakes that record calls as text. A menu
 * is built from a profile listing and the active id; choosing a profile switches to it, sends a
 * script to the page and refreshes the icon's menu. The image comes from icon.ico in the base
 * folder if it can be loaded, otherwise from a drawing. FakeTray keeps the settings it was started
 * with, so tests can build menus from them and run the actions themselves.
 */
#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

using Kind = TrayMenuEntry::Kind;

// Combat and combat differ only by case, so their labels carry a count, as in "Combat (12 cmd)",
// while Exploration is unique and shows none. Tests look entries up by these labels.
Json three_profiles() {
  return Json::parse(R"([
    {"id": "p1", "name": "Combat", "count": 12},
    {"id": "p2", "name": "combat", "count": 30},
    {"id": "p3", "name": "Exploration", "count": 4}])");
}

// The actions capture this object, so it must outlive the menu built from them.
struct Recorder {
  std::vector<std::string> calls;
  TrayMenuActions actions() {
    return {[this] { calls.push_back("show"); },
            [this](const std::string& id) { calls.push_back("switch " + id); },
            [this] { calls.push_back("quit"); }};
  }
};

TEST(TrayMenu, EntriesAndProfileLabels) {
  Recorder rec;
  auto menu = build_tray_menu({three_profiles(), "p2"}, rec.actions());
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].label, TRAY_SHOW_TEXT);
  EXPECT_TRUE(menu[0].is_default);
  EXPECT_EQ(menu[1].label, TRAY_PROFILES_TEXT);
  EXPECT_EQ(menu[1].kind, Kind::Submenu);
  EXPECT_EQ(menu[2].label, TRAY_QUIT_TEXT);
  EXPECT_FALSE(menu[2].is_default);

  const auto& sub = menu[1].children;
  ASSERT_EQ(sub.size(), 3u);
  const struct {
    std::string label;
    bool checked;
  } expected[] = {{tray_profile_with_count_text("Combat", 12), false},
                  {tray_profile_with_count_text("combat", 30), true},
                  {"Exploration", false}};
  for (std::size_t i = 0; i < sub.size(); ++i) {
    EXPECT_EQ(sub[i].label, expected[i].label);
    EXPECT_EQ(sub[i].kind, Kind::Radio);
    EXPECT_EQ(sub[i].checked, expected[i].checked) << sub[i].label;
  }
  // An action passes on the profile's id, not its label or place in the list.
  sub[2].action();
  menu[0].action();
  menu[2].action();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"switch p3", "show", "quit"}));
}

TEST(TrayMenu, SameNameIgnoringCaseBeyondAscii) {
  Recorder rec;
  // É and é count as the same letter, so both names need a count; folding ASCII letters alone
  // would miss the clash. No active id is given, so no check mark is expected.
  auto menu = build_tray_menu(
      {Json::parse(
           R"([{"id": "a", "name": "Écran", "count": 1}, {"id": "b", "name": "écran", "count": 2}])"),
       std::nullopt},
      rec.actions());
  EXPECT_EQ(menu[1].children[0].label, "Écran (1 cmd)");
  EXPECT_EQ(menu[1].children[1].label, "écran (2 cmd)");
  EXPECT_FALSE(menu[1].children[0].checked);
}

TEST(TrayMenu, NoProfileEntry) {
  Recorder rec;
  // An empty list, null, an object in place of a list and an entry without an id each give one
  // disabled placeholder with no action, so the submenu is not left empty.
  for (const Json& listing : {Json::array(), Json(nullptr), Json::parse(R"({"id": "x"})"),
                              Json::parse(R"([{"name": "sans id"}])")}) {
    SCOPED_TRACE(listing.dump());
    auto menu = build_tray_menu({listing, "x"}, rec.actions());
    ASSERT_EQ(menu[1].children.size(), 1u);
    EXPECT_EQ(menu[1].children[0].label, TRAY_NO_PROFILE_TEXT);
    EXPECT_EQ(menu[1].children[0].kind, Kind::Disabled);
    EXPECT_FALSE(menu[1].children[0].action);
  }
}

TEST(TrayIcon, DrawingGeometry) {
  auto d = tray_icon_drawing();
  EXPECT_EQ(d.size, 64);
  // Six corners, each 26.88 from the centre (32, 32), beginning with the smallest y: 32 - 26.88 =
  // 5.12. The next x is 32 + 26.88 * cos(30 degrees) = 55.279. These values are rounded to three
  // decimals, hence the 5e-4 tolerance.
  const std::pair<double, double> corners[] = {{32, 5.12},  {55.279, 18.56}, {55.279, 45.44},
                                               {32, 58.88}, {8.721, 45.44},  {8.721, 18.56}};
  ASSERT_EQ(d.outline.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(d.outline[i].first, corners[i].first, 5e-4) << i;
    EXPECT_NEAR(d.outline[i].second, corners[i].second, 5e-4) << i;
  }
  EXPECT_DOUBLE_EQ(d.outline_width, 4.0);
  EXPECT_DOUBLE_EQ(d.dot_radius, 5.12);
  EXPECT_EQ(d.dot_centre, (std::pair<double, double>{32, 32}));
  for (const RgbaColour& c : {d.outline_colour, d.dot_colour}) {
    EXPECT_EQ(c.r, 45);
    EXPECT_EQ(c.g, 212);
    EXPECT_EQ(c.b, 255);
    EXPECT_EQ(c.a, 255);
  }
}

// Loads files that hold "ok" as a 1x1 image; draws a 64x64 image whose first byte is 7.
class FakeImages final : public ImageLayer {
 public:
  std::vector<std::string> calls;

 protected:
  std::optional<RgbaImage> load_impl(const std::filesystem::path& file) override {
    calls.push_back("load " + file.filename().string());
    if (read_text(file) != "ok") return std::nullopt;
    return RgbaImage{1, 1, {1, 2, 3, 4}};
  }
  RgbaImage draw_impl(const IconDrawing& drawing) override {
    calls.push_back("draw");
    RgbaImage image{drawing.size, drawing.size, {}};
    // Four bytes per pixel: 64 * 64 * 4 = 16384. The cast comes first so that the product is
    // computed in size_t, not int.
    image.rgba.assign(static_cast<std::size_t>(drawing.size) * drawing.size * 4, 0);
    image.rgba[0] = 7;
    return image;
  }
};

TEST(TrayIcon, IconFileOrDrawing) {
  TempDir dir;
  FakeImages images;
  EXPECT_EQ(_build_tray_icon_image(dir.path(), images).width, 64);
  EXPECT_EQ(images.calls, (std::vector<std::string>{"draw"}));

  // A file that exists but cannot be loaded is tried first, then replaced by the drawing.
  write_text(dir / "icon.ico", "damaged");
  images.calls.clear();
  EXPECT_EQ(_build_tray_icon_image(dir.path(), images).rgba[0], 7);
  EXPECT_EQ(images.calls, (std::vector<std::string>{"load icon.ico", "draw"}));

  write_text(dir / "icon.ico", "ok");
  auto image = _build_tray_icon_image(dir.path(), images);
  EXPECT_EQ(image.width, 1);
  EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  TempDir other;
  // A folder of that name must be passed over before loading, so the log shows no load entry.
  std::filesystem::create_directory(other / "icon.ico");  // not a file
  images.calls.clear();
  _build_tray_icon_image(other.path(), images);
  EXPECT_EQ(images.calls, (std::vector<std::string>{"draw"}));
}

class FakeIcon final : public TrayIcon {
 public:
  // The log belongs to FakeTray, which must outlive the icon.
  explicit FakeIcon(std::vector<std::string>* log) : log_(log) {}

 protected:
  void stop_impl() override { log_->push_back("stop"); }
  void refresh_menu_impl() override { log_->push_back("refresh"); }

 private:
  std::vector<std::string>* log_;
};

class FakeTray final : public TrayFacility {
 public:
  // Stays empty until the tray is started, so a test can tell that no start was attempted.
  std::optional<TrayIconSettings> started;
  std::vector<std::string> log;

 protected:
  std::unique_ptr<TrayIcon> start_impl(TrayIconSettings s) override {
    started = std::move(s);
    return std::make_unique<FakeIcon>(&log);
  }
};

// Searches the top level and one level of children; the first match wins. The result refers into
// menu, which must stay alive and unchanged while it is used. A missing label throws, which fails
// the test instead of running a wrong action.
const TrayMenuEntry& entry(const std::vector<TrayMenuEntry>& menu, const std::string& label) {
  for (const auto& e : menu) {
    if (e.label == label) return e;
    for (const auto& c : e.children)
      if (c.label == label) return c;
  }
  throw std::runtime_error("no entry " + label);
}

struct TrayHarness {
  TempDir dir;
  FakeTray tray;
  FakeImages images;
  std::string active = "p1";
  std::vector<std::string> scripts;
  std::vector<std::string> calls;
  bool list_fails = false;

  // The callbacks capture this, so the harness must stay in place. Each call returns a new setup
  // that a test can alter without affecting others.
  SystemTraySetup setup() {
    SystemTraySetup s;
    s.facility = &tray;
    s.images = &images;
    s.base_dir = dir.path();
    s.profiles = [this] {
      if (list_fails) throw std::runtime_error("profiles unreadable");
      return ProfileListing{three_profiles(), active};
    };
    s.switch_profile = [this](const std::string& id) {
      calls.push_back("switch " + id);
      if (id == "p9") return Json::parse(R"({"ok": false, "error": "Profil introuvable."})");
      active = id;
      return Json{{"ok", true}, {"name", id == "p1" ? "Combat" : "Exploration"}};
    };
    s.current_commands = [] { return Json::parse(R"([{"phrase": "train", "keys": "n"}])"); };
    s.run_in_page = [this](const std::string& script) { scripts.push_back(script); };
    s.show_window = [this] { calls.push_back("show"); };
    // Records the icon's last logged operation along with the quit, which makes their order
    // visible. The log must hold an entry by then, as back() needs one.
    s.on_quit = [this] { calls.push_back("quit after " + tray.log.back()); };
    return s;
  }
};

TEST(SystemTray, StartsWithIdentifierTitleImageAndLiveMenu) {
  TrayHarness h;
  auto icon = _start_system_tray(h.setup());
  ASSERT_TRUE(icon);
  ASSERT_TRUE(h.tray.started);
  EXPECT_EQ(h.tray.started->identifier, "quorix");
  EXPECT_EQ(h.tray.started->title, "QUORIX");
  EXPECT_EQ(h.tray.started->image.width, 64);
  auto menu = h.tray.started->build_menu();
  EXPECT_TRUE(entry(menu, "Combat (12 cmd)").checked);
  // The settings hold a function rather than a finished menu, so building again picks up the new
  // active id without restarting the tray.
  h.active = "p3";
  menu = h.tray.started->build_menu();
  EXPECT_FALSE(entry(menu, "Combat (12 cmd)").checked);
  EXPECT_TRUE(entry(menu, "Exploration").checked) << "check marks follow the active profile";

  // A listing that throws gives the same placeholder as an empty one; the exception does not reach
  // the code that opens the menu.
  h.list_fails = true;
  menu = h.tray.started->build_menu();
  EXPECT_EQ(menu[1].children.at(0).label, TRAY_NO_PROFILE_TEXT);
}

TEST(SystemTray, SwitchingPushesEvenForTheActiveProfile) {
  TrayHarness h;
  auto icon = _start_system_tray(h.setup());
  auto menu = h.tray.started->build_menu();
  entry(menu, "Combat (12 cmd)").action();  // already active
  entry(menu, "Exploration").action();
  ASSERT_EQ(h.scripts.size(), 2u);
  // The script's arguments are the name, the id and the commands as JSON, with object keys in the
  // order of the source text.
  EXPECT_EQ(h.scripts[0],
            R"(profileSwitchedExternally("Combat", "p1", [{"phrase":"train","keys":"n"}]))");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(h.scripts[1].rfind(R"(profileSwitchedExternally("Exploration", "p3", )", 0), 0u);
  EXPECT_EQ(h.tray.log, (std::vector<std::string>{"refresh", "refresh"}));

  // A refused switch shows nothing.
  SystemTraySetup s = h.setup();
  switch_profile_from_tray(s, "p9");
  EXPECT_EQ(h.scripts.size(), 2u);
  // A failing push is swallowed.
  s.run_in_page = [](const std::string&) { throw std::runtime_error("page gone"); };
  EXPECT_NO_THROW(switch_profile_from_tray(s, "p1"));
}

TEST(SystemTray, ShowAndQuit) {
  TrayHarness h;
  auto icon = _start_system_tray(h.setup());
  auto menu = h.tray.started->build_menu();
  menu[0].action();
  menu[2].action();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"show", "quit after stop"}))
      << "the icon is stopped before the quit action runs";
}

TEST(SystemTray, MissingFacilities) {
  TrayHarness h;
  auto s = h.setup();
  // Without a facility or an image layer the result is null and the tray is never started.
  s.facility = nullptr;
  EXPECT_EQ(_start_system_tray(s), nullptr);
  s = h.setup();
  s.images = nullptr;
  EXPECT_EQ(_start_system_tray(s), nullptr);
  EXPECT_FALSE(h.tray.started);
}

}  // namespace
}  // namespace quorix::test
