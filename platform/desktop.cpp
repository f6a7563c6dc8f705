#include "platform/desktop.h"

namespace quorix {

std::vector<MonitorRecord> MonitorInfo::monitors() noexcept {
  try {
    return monitors_impl();
  } catch (...) {
    return {};
  }
}

std::optional<ScreenBounds> MonitorInfo::virtual_screen_bounds() noexcept {
  try {
    return virtual_screen_bounds_impl();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<RgbaImage> ImageLayer::load(const std::filesystem::path& file) noexcept {
  try {
    return load_impl(file);
  } catch (...) {
    return std::nullopt;
  }
}

RgbaImage ImageLayer::draw(const IconDrawing& drawing) noexcept {
  try {
    return draw_impl(drawing);
  } catch (...) {
    // An image the size asked for, fully transparent: the icon is then empty but valid. A
    // size no icon has gives no image at all rather than a huge allocation.
    RgbaImage empty;
    if (drawing.size <= 0 || drawing.size > MAX_ICON_SIZE) return empty;
    empty.width = empty.height = drawing.size;
    try {
      empty.rgba.assign(static_cast<std::size_t>(empty.width) * empty.height * 4, 0);
    } catch (...) {
      return RgbaImage{};
    }
    return empty;
  }
}

void TrayIcon::stop() noexcept {
  try {
    stop_impl();
  } catch (...) {
  }
}

void TrayIcon::refresh_menu() noexcept {
  try {
    refresh_menu_impl();
  } catch (...) {
  }
}

std::unique_ptr<TrayIcon> TrayFacility::start(TrayIconSettings icon_spec) noexcept {
  try {
    return start_impl(std::move(icon_spec));
  } catch (...) {
    return nullptr;
  }
}

bool SplashScreen::run(const Event& stop, const std::function<std::string()>& status_text,
                       const SplashPlacement& placement) noexcept {
  try {
    return run_impl(stop, status_text, placement);
  } catch (...) {
    return false;
  }
}

}  // namespace quorix
