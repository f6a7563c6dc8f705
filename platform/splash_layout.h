#pragma once
// The splash window's geometry and animation, apart from any window system: where the window
// goes, where each part of the card is drawn, the nodes of the small network drawing, and how
// the progress bar creeps forward. The native backends measure the texts and draw.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/desktop.h"

namespace quorix {

struct SplashRgb {
  double r = 0.0, g = 0.0, b = 0.0;  // 0 to 1
};

// A 0xRRGGBB colour (the panel's palette) as components of 0 to 1.
SplashRgb splash_colour(unsigned rgb);

// The status line to show: the source's text, or `fallback` when there is no source or it
// fails (a failing source leaves the line as it was).
std::string read_splash_status(const std::function<std::string()>& status_text,
                               const std::string& fallback);

inline constexpr const char* SPLASH_GLYPH = "\u2b21";
inline constexpr const char* SPLASH_TITLE = "QUORIX";
inline constexpr const char* SPLASH_READY_TEXT = "Pr\u00eat.";
// Font sizes in points; families tried in this order.
inline constexpr const char* SPLASH_FONT_FAMILIES = "Segoe UI, DejaVu Sans, sans-serif";
inline constexpr int SPLASH_GLYPH_POINTS = 38;
inline constexpr int SPLASH_TITLE_POINTS = 14;
inline constexpr int SPLASH_STATUS_POINTS = 10;

inline constexpr int SPLASH_CARD_WIDTH = 460;
inline constexpr int SPLASH_CARD_HEIGHT = 320;
inline constexpr int SPLASH_BORDER = 2;
inline constexpr int SPLASH_HEADER_TOP = 30;
inline constexpr int SPLASH_HEADER_BOTTOM = 6;
inline constexpr int SPLASH_GLYPH_GAP = 18;
inline constexpr int SPLASH_NODES_SIZE = 60;
inline constexpr int SPLASH_STATUS_WRAP = 380;
inline constexpr int SPLASH_STATUS_ABOVE = 8;
inline constexpr int SPLASH_STATUS_BELOW = 20;
inline constexpr int SPLASH_TRACK_WIDTH = 340;
inline constexpr int SPLASH_TRACK_HEIGHT = 6;
inline constexpr double SPLASH_PROGRESS_TARGET = SPLASH_TRACK_WIDTH * 0.92;  // 312.8

inline constexpr int SPLASH_FRAME_MS = 30;
inline constexpr int SPLASH_POLL_MS = 100;
inline constexpr int SPLASH_CLOSE_DELAY_MS = 200;

inline constexpr double SPLASH_SPOKE_WIDTH = 1.3;
inline constexpr double SPLASH_NODE_RADIUS = 3.6;
inline constexpr double SPLASH_NODE_DISTANCE = 24.0;
inline constexpr double SPLASH_HUB_RADIUS = 8.0;
inline constexpr double SPLASH_HUB_WIDTH = 1.6;

// The top-left corner of the window: the saved position when both coordinates are known,
// otherwise centred on the screen (halves rounded down, also when the window is larger).
std::pair<int, int> splash_origin(const SplashPlacement& placement, int screen_width,
                                  int screen_height);

// One animation step of the bar's fill width: it creeps towards the target and stops there.
double splash_progress_step(double progress);

// The six nodes of the network drawing, in its own 60 by 60 square: the first straight
// above the centre, then clockwise every 60 degrees.
std::array<std::pair<double, double>, 6> splash_node_points();

struct SplashRect {
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

// Sizes of the measured texts, in pixels.
struct SplashTextSizes {
  double glyph_width = 0.0, glyph_height = 0.0;
  double title_width = 0.0, title_height = 0.0;
  double status_width = 0.0, status_height = 0.0;  // after wrapping
};

// Where each part of the card goes in a window of the given size; every part is centred
// across the card, and the parts are stacked from the top as the window lays them out.
struct SplashLayout {
  SplashRect card;    // the accent border's outer edge
  SplashRect panel;   // inside the border
  SplashRect glyph;   // the glyph's text box
  SplashRect nodes;   // the 60 by 60 drawing
  SplashRect title;   // the title's text box
  SplashRect status;  // the status text box (wrapped, centred)
  SplashRect track;   // the progress track; the fill starts at its left edge
};

SplashLayout splash_layout(int window_width, int window_height, const SplashTextSizes& sizes);

// What the splash shows over time, whatever draws it: the status line asked for every
// SPLASH_POLL_MS, the bar stepped every SPLASH_FRAME_MS, and once start-up is done the full bar
// and SPLASH_READY_TEXT for SPLASH_CLOSE_DELAY_MS before the window goes. The window's loop
// calls advance() on every turn and sleeps wait_ms() between turns.
class SplashTimeline {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // Reads the first status line (empty when the source fails), to show before the window is.
  explicit SplashTimeline(std::function<std::string()> status_text);
  // The schedule starts: the window is on screen.
  void start(Time now);

  struct Change {
    bool text = false;    // text() is another line
    bool redraw = false;  // the text or the bar changed
  };
  // One turn of the loop at `now`; `done`: start-up has finished.
  Change advance(Time now, bool done);
  // The closing delay has run out: the window goes.
  bool finished(Time now) const { return close_at_ && now >= *close_at_; }
  // How long the loop may sleep before its next turn: up to the next poll, step or the close,
  // and never more than 10 ms, so that the end of start-up is seen soon.
  int wait_ms(Time now) const;

  const std::string& text() const { return text_; }
  double progress() const { return progress_; }

 private:
  std::function<std::string()> status_text_;
  std::string text_;
  double progress_ = 0.0;
  Time next_frame_{};
  Time next_poll_{};
  std::optional<Time> close_at_;
};

}  // namespace quorix
