#pragma once
// overlay_config.json: whether the overlay was on, and where its window was last.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/json.h"

namespace quorix {
class FileSync;
}

namespace quorix::overlay {

inline constexpr const char* OVERLAY_CONFIG_FILE = "overlay_config.json";
inline constexpr const char* OVERLAY_WINDOW_TITLE = "QuorixOverlay";
inline constexpr int OVERLAY_DEFAULT_WIDTH = 260;
inline constexpr int OVERLAY_DEFAULT_HEIGHT = 225;

struct OverlayPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const OverlayPosition&) const = default;
};

struct OverlayConfig {
  bool enabled = false;
  std::optional<OverlayPosition> position;
};

// Missing, unreadable or malformed: the defaults (off, no position); a value that cannot be
// converted ends the reading with what was taken before it. Fractions are cut toward zero.
OverlayConfig load_overlay_config(const std::filesystem::path& file);

// Writes `enabled`, and `x` and `y` only when both are known and convertible. A failure to
// write is ignored.
void save_overlay_config(const std::filesystem::path& file, const Json& enabled, const Json& x,
                         const Json& y, FileSync* sync = nullptr);

}  // namespace quorix::overlay
