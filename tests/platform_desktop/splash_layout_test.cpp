#include "platform/splash_layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quorix {
namespace {

TEST(SplashProgress, CreepsTowardsTheTargetAndStopsThere) {
  EXPECT_NEAR(splash_progress_step(0.0), 312.8 * 0.04 + 0.6, 1e-9);
  EXPECT_NEAR(splash_progress_step(300.0), 300.0 + 12.8 * 0.04 + 0.6, 1e-9);
  EXPECT_DOUBLE_EQ(splash_progress_step(312.5), 312.8);
  EXPECT_DOUBLE_EQ(splash_progress_step(312.8), 312.8);

  double progress = 0.0;
  int steps = 0;
  while (progress < SPLASH_PROGRESS_TARGET && steps < 10000) {
    const double next = splash_progress_step(progress);
    ASSERT_GT(next, progress);
    ASSERT_LE(next, SPLASH_PROGRESS_TARGET);
    progress = next;
    ++steps;
  }
  // The constant part of each step makes it arrive, at 30 ms a frame within a few seconds.
  EXPECT_DOUBLE_EQ(progress, 312.8);
  EXPECT_LT(steps, 200);
  EXPECT_GT(steps, 20);
}

TEST(SplashNodes, SixNodesAroundTheCentreFirstStraightAbove) {
  const auto nodes = splash_node_points();
  const std::pair<double, double> expected[6] = {{30, 6},  {50.7846, 18}, {50.7846, 42},
                                                 {30, 54}, {9.2154, 42},  {9.2154, 18}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(nodes[i].first, expected[i].first, 1e-3) << i;
    EXPECT_NEAR(nodes[i].second, expected[i].second, 1e-3) << i;
  }
}

TEST(SplashOrigin, SavedPositionOrCentredRoundedDown) {
  struct Case {
    SplashPlacement placement;
    int screen_width, screen_height;
    int x, y;
  };
  const Case cases[] = {
      {{1000, 930, 15, -40}, 1920, 1080, 15, -40},
      {{1000, 930, std::nullopt, std::nullopt}, 1920, 1080, 460, 75},
      {{1001, 931, std::nullopt, std::nullopt}, 1920, 1080, 459, 74},
      {{1000, 930, 100, std::nullopt}, 1920, 1080, 460, 75},  // one coordinate is not enough
      {{1000, 930, std::nullopt, std::nullopt}, 640, 480, -180, -225},
      {{1001, 931, std::nullopt, std::nullopt}, 640, 480, -181, -226},
  };
  for (const Case& c : cases) {
    const auto [x, y] = splash_origin(c.placement, c.screen_width, c.screen_height);
    EXPECT_EQ(x, c.x) << c.placement.width << " on " << c.screen_width;
    EXPECT_EQ(y, c.y) << c.placement.height << " on " << c.screen_height;
  }
}

TEST(SplashLayoutTest, CardCentredAndPartsStackedFromTheTop) {
  SplashTextSizes sizes;
  sizes.glyph_width = 44;
  sizes.glyph_height = 70;  // taller than the drawing: the drawing is centred on it
  sizes.title_width = 90;
  sizes.title_height = 22;
  sizes.status_width = 380;
  sizes.status_height = 34;
  const SplashLayout layout = splash_layout(1000, 930, sizes);

  EXPECT_DOUBLE_EQ(layout.card.x, 270);
  EXPECT_DOUBLE_EQ(layout.card.y, 305);
  EXPECT_DOUBLE_EQ(layout.card.width, 460);
  EXPECT_DOUBLE_EQ(layout.card.height, 320);
  EXPECT_DOUBLE_EQ(layout.panel.x, 272);
  EXPECT_DOUBLE_EQ(layout.panel.y, 307);
  EXPECT_DOUBLE_EQ(layout.panel.width, 456);
  EXPECT_DOUBLE_EQ(layout.panel.height, 316);

  // Header: glyph, 18 px, drawing; the row centred on the card, 30 px below the panel's top.
  const double row_width = 44 + 18 + 60;
  EXPECT_DOUBLE_EQ(layout.glyph.x, std::floor(500 - row_width / 2));
  EXPECT_DOUBLE_EQ(layout.glyph.y, 337);
  EXPECT_DOUBLE_EQ(layout.nodes.x, layout.glyph.x + 44 + 18);
  EXPECT_DOUBLE_EQ(layout.nodes.y, 337 + 5);
  EXPECT_DOUBLE_EQ(layout.nodes.width, 60);

  EXPECT_DOUBLE_EQ(layout.title.y, 337 + 70 + 6);
  EXPECT_DOUBLE_EQ(layout.title.x, 455);
  EXPECT_DOUBLE_EQ(layout.status.y, layout.title.y + 22 + 8);
  EXPECT_DOUBLE_EQ(layout.status.x, 310);
  EXPECT_DOUBLE_EQ(layout.track.y, layout.status.y + 34 + 20);
  EXPECT_DOUBLE_EQ(layout.track.x, 330);
  EXPECT_DOUBLE_EQ(layout.track.width, 340);
  EXPECT_DOUBLE_EQ(layout.track.height, 6);
  EXPECT_LT(layout.track.y + layout.track.height, layout.panel.y + layout.panel.height);
}

TEST(SplashColour, ComponentsOfAPaletteColour) {
  const SplashRgb accent = splash_colour(0x2dd4ff);
  EXPECT_DOUBLE_EQ(accent.r, 45 / 255.0);
  EXPECT_DOUBLE_EQ(accent.g, 212 / 255.0);
  EXPECT_DOUBLE_EQ(accent.b, 1.0);
  const SplashRgb background = splash_colour(0x0a0e14);
  EXPECT_DOUBLE_EQ(background.r, 0x0a / 255.0);
  EXPECT_DOUBLE_EQ(background.g, 0x0e / 255.0);
  EXPECT_DOUBLE_EQ(background.b, 0x14 / 255.0);
}

// The window's loop as the backends run it, on made-up times: the status is asked for on the
// poll schedule only, the bar moves on the frame schedule, and the end holds "Prêt." and the
// full bar for the closing delay.
TEST(SplashTimelineTest, PollsStepsAndClosesOnItsSchedule) {
  using std::chrono::milliseconds;
  std::string status = "Chargement";
  int asked = 0;
  bool failing = false;
  SplashTimeline timeline([&] {
    ++asked;
    if (failing) throw std::runtime_error("source");
    return status;
  });
  EXPECT_EQ(timeline.text(), "Chargement");
  const SplashTimeline::Time t0{};
  timeline.start(t0);
  EXPECT_EQ(timeline.wait_ms(t0), 10);

  status = "Modèle vocal";
  SplashTimeline::Change change = timeline.advance(t0 + milliseconds(29), false);
  EXPECT_FALSE(change.redraw);
  EXPECT_EQ(asked, 1);

  change = timeline.advance(t0 + milliseconds(30), false);
  EXPECT_TRUE(change.redraw);
  EXPECT_FALSE(change.text);
  EXPECT_DOUBLE_EQ(timeline.progress(), splash_progress_step(0.0));
  EXPECT_EQ(asked, 1);

  change = timeline.advance(t0 + milliseconds(100), false);
  EXPECT_TRUE(change.text);
  EXPECT_EQ(timeline.text(), "Modèle vocal");
  EXPECT_EQ(asked, 2);

  // A failing source leaves the line as it was; a late loop turn does not pile up steps.
  failing = true;
  change = timeline.advance(t0 + milliseconds(1000), false);
  EXPECT_FALSE(change.text);
  EXPECT_EQ(timeline.text(), "Modèle vocal");
  // Steps at 30, 100 (a frame was due too) and 1000 ms: one a turn, however late the turn.
  EXPECT_DOUBLE_EQ(timeline.progress(),
                   splash_progress_step(splash_progress_step(splash_progress_step(0.0))));
  EXPECT_EQ(timeline.wait_ms(t0 + milliseconds(1000)), 0);  // the next turn is due at once

  const auto end = t0 + milliseconds(1010);
  change = timeline.advance(end, true);
  EXPECT_TRUE(change.text);
  EXPECT_EQ(timeline.text(), SPLASH_READY_TEXT);
  EXPECT_DOUBLE_EQ(timeline.progress(), SPLASH_TRACK_WIDTH);
  EXPECT_FALSE(timeline.finished(end + milliseconds(199)));
  EXPECT_FALSE(timeline.advance(end + milliseconds(150), true).redraw);
  EXPECT_EQ(timeline.wait_ms(end + milliseconds(195)), 5);
  EXPECT_TRUE(timeline.finished(end + milliseconds(200)));
}

TEST(SplashTimelineTest, NoSourceOrAFailingOneStartsWithAnEmptyLine) {
  EXPECT_EQ(SplashTimeline(nullptr).text(), "");
  EXPECT_EQ(SplashTimeline([]() -> std::string { throw std::runtime_error("x"); }).text(), "");
}

}  // namespace
}  // namespace quorix
