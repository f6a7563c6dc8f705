/*
 * Computes where the splash window and its parts go, and what they show as time passes, without
 * drawing anything. Layout is a pure function of the window size and the measured texts.
 * SplashTimeline holds the changing state: after start(), repeated advance() calls poll the status
 * and step the bar until start-up is done, then fix the closing time that finished() and wait_ms()
 * use.
 */
#include "platform/splash_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace quorix {

std::string read_splash_status(const std::function<std::string()>& status_text,
                               const std::string& fallback) {
  if (!status_text) return fallback;
  try {
    return status_text();
  } catch (...) {
    return fallback;
  }
}

namespace {

// Floor division, so that a window larger than the screen is centred the same way.
int half_down(int value) {
  // Plain division truncates towards zero: -5 / 2 is -2, whereas this gives -((5 + 1) / 2) = -3.
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

SplashRgb splash_colour(unsigned rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

std::pair<int, int> splash_origin(const SplashPlacement& placement, int screen_width,
                                  int screen_height) {
  if (placement.x && placement.y) return {*placement.x, *placement.y};
  return {half_down(screen_width - placement.width), half_down(screen_height - placement.height)};
}

double splash_progress_step(double progress) {
  // Covers 4% of the remaining distance plus 0.6, so steps shrink: from 0 the first is 12.512 +
  // 0.6 = 13.112. The constant lets the bar actually arrive; once 0.625 or less remains, the
  // minimum lands it exactly on the target.
  const double next = progress + (SPLASH_PROGRESS_TARGET - progress) * 0.04 + 0.6;
  return std::min(next, SPLASH_PROGRESS_TARGET);
}

std::array<std::pair<double, double>, 6> splash_node_points() {
  std::array<std::pair<double, double>, 6> points;
  const double centre = SPLASH_NODES_SIZE / 2.0;
  for (int i = 0; i < 6; ++i) {
    // With y growing downwards, -90 degrees points up and larger angles turn clockwise. Node 0 is
    // at (30, 6), node 3 at (30, 54).
    const double angle = (60.0 * i - 90.0) * std::numbers::pi / 180.0;
    points[i] = {centre + SPLASH_NODE_DISTANCE * std::cos(angle),
                 centre + SPLASH_NODE_DISTANCE * std::sin(angle)};
  }
  return points;
}

SplashLayout splash_layout(int window_width, int window_height, const SplashTextSizes& sizes) {
  SplashLayout layout;
  layout.card = {std::floor((window_width - SPLASH_CARD_WIDTH) / 2.0),
                 std::floor((window_height - SPLASH_CARD_HEIGHT) / 2.0), SPLASH_CARD_WIDTH,
                 SPLASH_CARD_HEIGHT};
  layout.panel = {layout.card.x + SPLASH_BORDER, layout.card.y + SPLASH_BORDER,
                  SPLASH_CARD_WIDTH - 2.0 * SPLASH_BORDER,
                  SPLASH_CARD_HEIGHT - 2.0 * SPLASH_BORDER};
  const double middle = layout.panel.x + layout.panel.width / 2.0;
  const auto centred = [middle](double width) { return std::floor(middle - width / 2.0); };

  // Header row: the glyph, a gap, the drawing; both centred on the row's height.
  const double row_width = sizes.glyph_width + SPLASH_GLYPH_GAP + SPLASH_NODES_SIZE;
  // The taller item sets the row height and gets no offset. A glyph 50 high leaves the row at 60
  // and sits 5 lower.
  const double row_height = std::max<double>(sizes.glyph_height, SPLASH_NODES_SIZE);
  const double row_top = layout.panel.y + SPLASH_HEADER_TOP;
  const double row_left = centred(row_width);
  layout.glyph = {row_left, row_top + std::floor((row_height - sizes.glyph_height) / 2.0),
                  sizes.glyph_width, sizes.glyph_height};
  layout.nodes = {row_left + sizes.glyph_width + SPLASH_GLYPH_GAP,
                  row_top + std::floor((row_height - SPLASH_NODES_SIZE) / 2.0), SPLASH_NODES_SIZE,
                  SPLASH_NODES_SIZE};

  // `top` moves down past each part, so a status wrapped onto more lines pushes the track lower.
  double top = row_top + row_height + SPLASH_HEADER_BOTTOM;
  layout.title = {centred(sizes.title_width), top, sizes.title_width, sizes.title_height};
  top += sizes.title_height + SPLASH_STATUS_ABOVE;
  layout.status = {centred(sizes.status_width), top, sizes.status_width, sizes.status_height};
  top += sizes.status_height + SPLASH_STATUS_BELOW;
  layout.track = {centred(SPLASH_TRACK_WIDTH), top, SPLASH_TRACK_WIDTH, SPLASH_TRACK_HEIGHT};
  return layout;
}

// status_text_ is declared before text_ and so is initialised first; the read uses the member
// because the parameter has been moved from.
SplashTimeline::SplashTimeline(std::function<std::string()> status_text)
    : status_text_(std::move(status_text)), text_(read_splash_status(status_text_, "")) {}

void SplashTimeline::start(Time now) {
  next_frame_ = now + std::chrono::milliseconds(SPLASH_FRAME_MS);
  next_poll_ = now + std::chrono::milliseconds(SPLASH_POLL_MS);
}

SplashTimeline::Change SplashTimeline::advance(Time now, bool done) {
  Change change;
  // Once closing is scheduled, later turns change nothing, so repeated `done` calls cannot
  // postpone the close.
  if (close_at_) return change;
  if (done) {
    progress_ = SPLASH_TRACK_WIDTH;
    text_ = SPLASH_READY_TEXT;
    close_at_ = now + std::chrono::milliseconds(SPLASH_CLOSE_DELAY_MS);
    change.text = change.redraw = true;
    return change;
  }
  if (now >= next_poll_) {
    // The current line is the fallback, so a failing source reports no change.
    std::string text = read_splash_status(status_text_, text_);
    if (text != text_) {
      text_ = std::move(text);
      change.text = change.redraw = true;
    }
    // Counting from the due time avoids drift: due at 100 and run at 104, the next poll is at 200.
    // After a stall until 350 it becomes 350, not 200, so missed polls do not pile up.
    next_poll_ = std::max(next_poll_ + std::chrono::milliseconds(SPLASH_POLL_MS), now);
  }
  if (now >= next_frame_) {
    const double next = splash_progress_step(progress_);
    // At the target the step returns the same value, which ends needless redraws.
    if (next != progress_) change.redraw = true;
    progress_ = next;
    next_frame_ = std::max(next_frame_ + std::chrono::milliseconds(SPLASH_FRAME_MS), now);
  }
  return change;
}

int SplashTimeline::wait_ms(Time now) const {
  const Time wake = close_at_ ? *close_at_ : std::min(next_frame_, next_poll_);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
  // An overdue wake time gives a negative wait, raised to 0; 25 ms left is cut to 10.
  return static_cast<int>(std::clamp<long long>(wait, 0, 10));
}

}  // namespace quorix
