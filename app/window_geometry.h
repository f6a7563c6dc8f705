#pragma once
// The main window's saved size and position (window_config.json), checked against the displays
// connected now, and the display queries behind the first-show correction.
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "support/json.h"

namespace quorix {

inline constexpr int MAIN_WINDOW_WIDTH = 1000;
inline constexpr int MAIN_WINDOW_HEIGHT = 930;
inline constexpr std::pair<int, int> MAIN_WINDOW_MIN_SIZE{860, 640};
inline constexpr std::pair<int, int> MAIN_WINDOW_MAX_SIZE{6000, 6000};
inline constexpr std::string_view WINDOW_CONFIG_FILE = "window_config.json";
// How much of the window must stay inside the virtual desktop on each axis.
inline constexpr int WINDOW_VISIBILITY_MARGIN = 80;

// The geometry the main window is created with: x and y both set or both empty (empty: the
// host places the window itself).
struct WindowConfig {
  int width = MAIN_WINDOW_WIDTH;
  int height = MAIN_WINDOW_HEIGHT;
  std::optional<int> x;
  std::optional<int> y;

  bool has_position() const { return x.has_value() && y.has_value(); }
  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

// Reads base_dir/window_config.json. A missing or damaged file, or a value that is not a whole
// number, gives the defaults; sizes are clamped; a position that would leave the window out of
// sight of the virtual desktop is dropped. `monitors` may be null (the position is then kept).
WindowConfig load_window_config(const std::filesystem::path& base_dir, MonitorInfo* monitors);

// Writes the file from values as the page or the host give them. A width or height that is not
// a whole number writes nothing; a position that cannot be converted is left out. A failed write
// leaves the previous file. Never throws.
void save_window_config(const std::filesystem::path& base_dir, const Json& width,
                        const Json& height, const Json& x = nullptr,
                        const Json& y = nullptr) noexcept;

// Every display sorted by x (stable), scales rounded to three decimals; empty on failure.
std::vector<MonitorRecord> _enumerate_monitors(MonitorInfo* monitors);
// The scale of the first display holding the point, or 1.0.
double _scale_for_position(MonitorInfo* monitors, int x, int y);
// The scale of the display whose corner is (0, 0), else the one holding (0, 0), else 1.0.
double _primary_monitor_scale(MonitorInfo* monitors);
// The rectangle of the virtual desktop; nothing when it cannot be read or is empty.
std::optional<ScreenBounds> _virtual_screen_bounds(MonitorInfo* monitors);

}  // namespace quorix
