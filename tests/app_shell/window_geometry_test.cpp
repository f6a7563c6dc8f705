/*
 * Checks how the window's size and position are loaded from and saved to window_config.json, and
 * how display scales are looked up. Loading converts the values, clamps the size, then drops a
 * position that leaves too little of the window on the desktop. Saving converts and clamps too, so
 * a position still on the desktop loads back unchanged. When the desktop bounds cannot be read the
 * position is kept, and when no display matches the scale is 1.0.
 */
#include "app/window_geometry.h"

#include <gtest/gtest.h>

#include "support/json_file.h"
#include "tests/app_shell/fake_desktop.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

constexpr ScreenBounds FULL_HD{0, 0, 1920, 1080};

// Leaving out x and y means no position, which is what a load gives after dropping a saved one.
WindowConfig geometry(int width, int height, std::optional<int> x = {}, std::optional<int> y = {}) {
  return WindowConfig{width, height, x, y};
}

struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file
  std::optional<ScreenBounds> bounds;
  WindowConfig expected;
};

TEST(LoadWindowConfig, TableOfFiles) {
  // A value that cannot be converted, or a coordinate outside int, brings back the whole default
  // of 1000x930 without a position; a null or missing coordinate drops just the position. Sizes
  // are clamped: 500 becomes 860 and 9000 becomes 6000. The edge rows show that 80 pixels must
  // stay on the desktop: on the right 1920 - 80 = 1840, on the left -920 + 1000 = 80, at the
  // bottom 1080 - 80 = 1000, at the top -850 + 930 = 80.
  const LoadCase cases[] = {
      {"no file", std::nullopt, FULL_HD, geometry(1000, 930)},
      {"sizes clamped", R"({"width": 500, "height": 9000})", FULL_HD, geometry(860, 6000)},
      {"width not a number drops everything",
       R"({"width": "large", "height": 700, "x": 10, "y": 10})", FULL_HD, geometry(1000, 930)},
      {"position not a number drops everything",
       R"({"width": 900, "height": 700, "x": "a", "y": 10})", FULL_HD, geometry(1000, 930)},
      {"numeric texts and reals are converted",
       R"({"width": " 900 ", "height": 700.9, "x": true, "y": 5})", FULL_HD,
       geometry(900, 700, 1, 5)},
      {"missing keys keep their defaults", R"({"height": 700})", FULL_HD, geometry(1000, 700)},
      {"one coordinate null: no position", R"({"width": 900, "height": 700, "x": 10, "y": null})",
       FULL_HD, geometry(900, 700)},
      {"only x: no position", R"({"width": 900, "height": 700, "x": 10})", FULL_HD,
       geometry(900, 700)},
      {"bad JSON", R"({"width": 900,)", FULL_HD, geometry(1000, 930)},
      {"not an object", "[1000, 930]", FULL_HD, geometry(1000, 930)},
      {"byte-order mark accepted", "\xEF\xBB\xBF{\"width\": 900, \"height\": 700}", FULL_HD,
       geometry(900, 700)},
      {"coordinate beyond int range", R"({"width": 900, "height": 700, "x": 1e12, "y": 0})",
       std::nullopt, geometry(1000, 930)},
      {"right edge: 1840 stays", R"({"width": 1000, "height": 930, "x": 1840, "y": 0})", FULL_HD,
       geometry(1000, 930, 1840, 0)},
      {"right edge: 1841 dropped", R"({"width": 1000, "height": 930, "x": 1841, "y": 0})", FULL_HD,
       geometry(1000, 930)},
      {"left edge: -920 stays", R"({"width": 1000, "height": 930, "x": -920, "y": 0})", FULL_HD,
       geometry(1000, 930, -920, 0)},
      {"left edge: -921 dropped", R"({"width": 1000, "height": 930, "x": -921, "y": 0})", FULL_HD,
       geometry(1000, 930)},
      {"bottom edge: 1000 stays", R"({"width": 1000, "height": 930, "x": 0, "y": 1000})", FULL_HD,
       geometry(1000, 930, 0, 1000)},
      {"bottom edge: 1001 dropped", R"({"width": 1000, "height": 930, "x": 0, "y": 1001})", FULL_HD,
       geometry(1000, 930)},
      {"top edge: -850 stays", R"({"width": 1000, "height": 930, "x": 0, "y": -850})", FULL_HD,
       geometry(1000, 930, 0, -850)},
      {"top edge: -851 dropped", R"({"width": 1000, "height": 930, "x": 0, "y": -851})", FULL_HD,
       geometry(1000, 930)},
      {"minimised position dropped", R"({"width": 1000, "height": 930, "x": -32000, "y": -32000})",
       FULL_HD, geometry(1000, 930)},
      {"desktop with an offset origin", R"({"width": 1000, "height": 930, "x": -1900, "y": 0})",
       ScreenBounds{-1920, 0, 3840, 1080}, geometry(1000, 930, -1900, 0)},
      {"unreadable desktop keeps the position",
       R"({"width": 1000, "height": 930, "x": -32000, "y": -32000})", std::nullopt,
       geometry(1000, 930, -32000, -32000)},
      {"empty desktop counts as unreadable", R"({"width": 1000, "height": 930, "x": 5000, "y": 0})",
       ScreenBounds{0, 0, 0, 0}, geometry(1000, 930, 5000, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that a case without a file cannot read the previous one's.
    TempDir dir;
    if (c.file) write_text(dir / "window_config.json", *c.file);
    FakeMonitors monitors({}, c.bounds);
    EXPECT_EQ(load_window_config(dir.path(), &monitors), c.expected);
  }
}

TEST(LoadWindowConfig, WithoutMonitorFacilityKeepsThePosition) {
  TempDir dir;
  write_text(dir / "window_config.json", R"({"width": 1000, "height": 930, "x": 5000, "y": 0})");
  EXPECT_EQ(load_window_config(dir.path(), nullptr), geometry(1000, 930, 5000, 0));
  // FULL_HD would rule out x = 5000, so keeping it shows that a failed query counts as unknown
  // bounds.
  FakeMonitors failing({}, FULL_HD);
  failing.fail = true;
  EXPECT_EQ(load_window_config(dir.path(), &failing), geometry(1000, 930, 5000, 0));
}

TEST(SaveWindowConfig, WritesTheFilesFormat) {
  TempDir dir;
  // Reals are cut, not rounded: 800.7 gives 800. The text "12" becomes the number 12.
  save_window_config(dir.path(), 1200, 800.7, -5, "12");
  EXPECT_EQ(read_text(dir / "window_config.json"),
            "{\n  \"width\": 1200,\n  \"height\": 800,\n  \"x\": -5,\n  \"y\": 12\n}");
  // Without x and y both keys are left out, and the file is replaced as a whole, so the earlier
  // position is gone. 100 and 99999 are clamped to 860 and 6000.
  save_window_config(dir.path(), 100, 99999);
  EXPECT_EQ(read_text(dir / "window_config.json"), "{\n  \"width\": 860,\n  \"height\": 6000\n}");
}

TEST(SaveWindowConfig, BadValues) {
  TempDir dir;
  const std::string previous = "{\n  \"width\": 900,\n  \"height\": 700\n}";
  write_text(dir / "window_config.json", previous);
  // A width or height that cannot be converted stops the save, so the previous file survives.
  save_window_config(dir.path(), "wide", 700, 1, 1);
  save_window_config(dir.path(), 900, nullptr, 1, 1);
  EXPECT_EQ(read_text(dir / "window_config.json"), previous) << "nothing written";

  save_window_config(dir.path(), 900, 700, "left", 3);
  EXPECT_EQ(parse_json_text(read_text(dir / "window_config.json")),
            Json::parse(R"({"width": 900, "height": 700})"))
      << "a position that cannot be converted is left out";
  // One usable coordinate is not enough: x is left out along with y.
  save_window_config(dir.path(), 900, 700, 3, nullptr);
  EXPECT_FALSE(parse_json_text(read_text(dir / "window_config.json")).contains("x"));

  // A folder that cannot be written: ignored, no exception.
  save_window_config(dir / "missing" / "deeper", 900, 700, 1, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(SaveWindowConfig, RoundTripsThroughLoad) {
  TempDir dir;
  // These values lie within the size limits and the desktop, so neither clamping nor the position
  // check changes them.
  save_window_config(dir.path(), 1111, 777, 100, 200);
  FakeMonitors monitors({}, FULL_HD);
  EXPECT_EQ(load_window_config(dir.path(), &monitors), geometry(1111, 777, 100, 200));
}

TEST(Monitors, SortedByXStableWithRoundedScales) {
  // The list is not in x order, and two displays share x = 2400; those must stay in the order
  // given, y = 0 before y = 1080. Scales are rounded to three decimals, so 1.33333333 gives 1.333.
  FakeMonitors monitors({{2400, 0, 1920, 1080, 1.0},
                         {0, 0, 2400, 1350, 1.2500004},
                         {2400, 1080, 1920, 1080, 1.33333333},
                         {-1280, 0, 1280, 1024, 0.0}},
                        std::nullopt);
  auto records = _enumerate_monitors(&monitors);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].x, -1280);
  EXPECT_EQ(records[1].x, 0);
  EXPECT_DOUBLE_EQ(records[1].scale, 1.25);
  EXPECT_EQ(records[2].y, 0) << "equal x keep the enumeration order";
  EXPECT_EQ(records[3].y, 1080);
  EXPECT_DOUBLE_EQ(records[3].scale, 1.333);

  FakeMonitors failing;
  failing.fail = true;
  // A failing query and a missing facility look the same to the caller: an empty list.
  EXPECT_TRUE(_enumerate_monitors(&failing).empty());
  EXPECT_TRUE(_enumerate_monitors(nullptr).empty());
}

TEST(Monitors, ScaleForPosition) {
  FakeMonitors monitors(
      {{0, 0, 2400, 1350, 1.25}, {2400, 0, 1920, 1080, 1.5}, {-1000, 0, 1000, 800, 0.0}},
      std::nullopt);
  const struct {
    int x, y;
    double scale;
  } cases[] = {
      {0, 0, 1.25},      {2399, 1349, 1.25}, {2400, 0, 1.5},    {4319, 1079, 1.5}, {4320, 0, 1.0},
      {2400, 1080, 1.0}, {-1, 5, 1.0},       {-1000, 799, 1.0}, {100, -1, 1.0},
  };
  // Right and bottom edges are exclusive: x = 2399 is on the first display, 2400 on the second,
  // and 4320 = 2400 + 1920 on none. The points -1,5 and -1000,799 lie on the display whose scale
  // is 0.0, which is answered with 1.0, as for a point on no display.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_DOUBLE_EQ(_scale_for_position(&monitors, c.x, c.y), c.scale);
  }
  FakeMonitors failing;
  failing.fail = true;
  EXPECT_DOUBLE_EQ(_scale_for_position(&failing, 0, 0), 1.0);
}

TEST(Monitors, PrimaryScale) {
  // The display that starts at exactly (0, 0) is used even though another comes before it in the
  // list.
  FakeMonitors corner({{-1920, 0, 1920, 1080, 2.0}, {0, 0, 2400, 1350, 1.25}}, std::nullopt);
  EXPECT_DOUBLE_EQ(_primary_monitor_scale(&corner), 1.25);
  FakeMonitors corner_zero({{0, 0, 2400, 1350, 0.0}}, std::nullopt);
  EXPECT_DOUBLE_EQ(_primary_monitor_scale(&corner_zero), 1.0);
  // No display starts at (0, 0): the one that holds it.
  FakeMonitors holding({{-100, -100, 2000, 2000, 1.75}}, std::nullopt);
  // This display spans -100 to 1900 both ways, so (0, 0) lies inside it.
  EXPECT_DOUBLE_EQ(_primary_monitor_scale(&holding), 1.75);
  FakeMonitors none({{100, 100, 100, 100, 1.75}}, std::nullopt);
  EXPECT_DOUBLE_EQ(_primary_monitor_scale(&none), 1.0);
  EXPECT_DOUBLE_EQ(_primary_monitor_scale(nullptr), 1.0);
}

}  // namespace
}  // namespace quorix::test
