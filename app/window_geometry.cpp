/*
 * Turns the saved window file into a geometry that suits the displays present now, writes that
 * file, and answers scale and bounds queries from the monitor facility. Loading converts and
 * clamps the size first, because the visibility test of the position needs the final width and
 * height. Saving applies the same conversions and limits, so the two sides agree on what a valid
 * file holds.
 */
#include "app/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/json_file.h"
#include "support/value_conv.h"

namespace quorix {

namespace {

// A value's whole-number form when it fits an int.
std::optional<int> whole_int(const Json& value) {
  auto n = integer_form(value);
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*n);
}

// Takes 64 bits so that the limits apply before narrowing: 5000000000 becomes 6000 instead of
// wrapping, and 500 becomes 860.
int clamp_width(std::int64_t w) {
  return static_cast<int>(clamp_int(w, MAIN_WINDOW_MIN_SIZE.first, MAIN_WINDOW_MAX_SIZE.first));
}
int clamp_height(std::int64_t h) {
  return static_cast<int>(clamp_int(h, MAIN_WINDOW_MIN_SIZE.second, MAIN_WINDOW_MAX_SIZE.second));
}

// The geometry as read, before clamping; nothing when any value fails to convert.
std::optional<WindowConfig> read_config(const std::filesystem::path& file) {
  WindowConfig config;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return config;
  auto doc = try_read_json_file(file);
  if (!doc || !doc->is_object()) return std::nullopt;
  std::int64_t width = MAIN_WINDOW_WIDTH;
  std::int64_t height = MAIN_WINDOW_HEIGHT;
  if (doc->contains("width")) {
    auto w = integer_form((*doc)["width"]);
    if (!w) return std::nullopt;
    width = *w;
  }
  if (doc->contains("height")) {
    auto h = integer_form((*doc)["height"]);
    if (!h) return std::nullopt;
    height = *h;
  }
  config.width = clamp_width(width);
  config.height = clamp_height(height);
  const Json* x = doc->contains("x") ? &(*doc)["x"] : nullptr;
  const Json* y = doc->contains("y") ? &(*doc)["y"] : nullptr;
  // A lone or null coordinate counts as no position and the size is kept. Two coordinates of which
  // one is not an int reject the whole file, size included.
  if (x && y && !x->is_null() && !y->is_null()) {
    auto xi = whole_int(*x);
    auto yi = whole_int(*y);
    if (!xi || !yi) return std::nullopt;
    config.x = xi;
    config.y = yi;
  }
  return config;
}

bool position_visible(const WindowConfig& c, const ScreenBounds& b) {
  // Both coordinates must be set. On a desktop starting at 0 and 1920 wide, a window 1000 wide
  // passes from x = -920 to x = 1840, which leaves 80 pixels in view at either end. The 64-bit
  // sums cannot overflow on extreme saved positions.
  const std::int64_t x = *c.x, y = *c.y, margin = WINDOW_VISIBILITY_MARGIN;
  if (x + c.width < std::int64_t{b.x} + margin) return false;
  if (x > std::int64_t{b.x} + b.width - margin) return false;
  if (y + c.height < std::int64_t{b.y} + margin) return false;
  if (y > std::int64_t{b.y} + b.height - margin) return false;
  return true;
}

// Zero, negative and non-finite scales become 1.0, so callers can divide by the result.
double usable_scale(double scale) {
  return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

}  // namespace

WindowConfig load_window_config(const std::filesystem::path& base_dir, MonitorInfo* monitors) {
  WindowConfig config;
  try {
    if (auto read = read_config(base_dir / WINDOW_CONFIG_FILE)) config = *read;
  } catch (...) {
    config = WindowConfig{};
  }
  if (config.has_position()) {
    // When the bounds are unknown the position is kept, since nothing shows it to be out of sight.
    if (auto bounds = _virtual_screen_bounds(monitors);
        bounds && !position_visible(config, *bounds)) {
      config.x.reset();
      config.y.reset();
    }
  }
  return config;
}

void save_window_config(const std::filesystem::path& base_dir, const Json& width,
                        const Json& height, const Json& x, const Json& y) noexcept {
  try {
    auto w = integer_form(width);
    auto h = integer_form(height);
    if (!w || !h) return;
    Json doc = Json::object();
    doc["width"] = clamp_width(*w);
    doc["height"] = clamp_height(*h);
    if (!x.is_null() && !y.is_null()) {
      auto xi = whole_int(x);
      auto yi = whole_int(y);
      // The coordinates are written as a pair or not at all; the size is saved either way.
      if (xi && yi) {
        doc["x"] = *xi;
        doc["y"] = *yi;
      }
    }
    write_file_atomic(base_dir / WINDOW_CONFIG_FILE, dump_json(doc));
  } catch (...) {
    // The previous file stays; the next change writes it again.
  }
}

std::vector<MonitorRecord> _enumerate_monitors(MonitorInfo* monitors) {
  if (!monitors) return {};
  std::vector<MonitorRecord> records = monitors->monitors();
  for (auto& r : records)
    r.scale = std::isfinite(r.scale) ? std::round(r.scale * 1000.0) / 1000.0 : 1.0;
  // Lookups take the first match, so for displays with the same x the facility's own order
  // decides.
  std::stable_sort(records.begin(), records.end(),
                   [](const MonitorRecord& a, const MonitorRecord& b) { return a.x < b.x; });
  return records;
}

double _scale_for_position(MonitorInfo* monitors, int x, int y) {
  for (const auto& r : _enumerate_monitors(monitors)) {
    // The right and bottom edges are exclusive: with displays at 0 and 1920, each 1920 wide, x =
    // 1920 belongs to the second only.
    if (r.x <= x && std::int64_t{x} < std::int64_t{r.x} + r.width && r.y <= y &&
        std::int64_t{y} < std::int64_t{r.y} + r.height)
      return usable_scale(r.scale);
  }
  return 1.0;
}

double _primary_monitor_scale(MonitorInfo* monitors) {
  for (const auto& r : _enumerate_monitors(monitors))
    if (r.x == 0 && r.y == 0) return usable_scale(r.scale);
  return _scale_for_position(monitors, 0, 0);
}

std::optional<ScreenBounds> _virtual_screen_bounds(MonitorInfo* monitors) {
  if (!monitors) return std::nullopt;
  auto bounds = monitors->virtual_screen_bounds();
  // An empty rectangle is a failed query, not a desktop on which nothing is visible.
  if (!bounds || bounds->width <= 0 || bounds->height <= 0) return std::nullopt;
  return bounds;
}

}  // namespace quorix
