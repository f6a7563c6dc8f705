/*
 * Converts between the overlay's JSON file and its on/off flag and window position. Loading starts
 * from the defaults and returns early with whatever it has filled so far; saving builds a fresh
 * object, so other keys in the old file are not carried over.
 */
#include "overlay/overlay_config.h"

#include "support/json_file.h"
#include "support/value_conv.h"

namespace quorix::overlay {

OverlayConfig load_overlay_config(const std::filesystem::path& file) {
  OverlayConfig config;
  std::optional<Json> data = try_read_json_file(file);
  if (!data || !data->is_object()) return config;
  config.enabled = truth_value(data->value("enabled", Json(false)));
  auto x_it = data->find("x");
  auto y_it = data->find("y");
  if (x_it == data->end() || y_it == data->end() || x_it->is_null() || y_it->is_null())
    return config;
  std::optional<std::int64_t> x = integer_form(*x_it);
  if (!x) return config;
  // A `y` that cannot be converted drops `x` too, but the flag read above is kept.
  std::optional<std::int64_t> y = integer_form(*y_it);
  if (!y) return config;
  config.position = OverlayPosition{*x, *y};
  return config;
}

void save_overlay_config(const std::filesystem::path& file, const Json& enabled, const Json& x,
                         const Json& y, FileSync* sync) {
  Json data = {{"enabled", truth_value(enabled)}};
  if (!x.is_null() && !y.is_null()) {
    std::optional<std::int64_t> xi = integer_form(x);
    std::optional<std::int64_t> yi = integer_form(y);
    // Both or neither: a lone coordinate would be useless, since the loader takes a position only
    // as a pair.
    if (xi && yi) {
      data["x"] = *xi;
      data["y"] = *yi;
    }
  }
  try {
    write_json_file_atomic(file, data, ".tmp", sync);
  } catch (...) {
    // The previous file stays; the overlay works on without it.
  }
}

}  // namespace quorix::overlay
