#pragma once
// Desktop facilities around the main window: the monitors, the tray icon with its menu, the
// image layer that draws or loads the tray icon, and the native splash window of the fallback
// start-up. Each is optional: a null facility is a missing one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/event.h"

namespace quorix {

// One connected display, in virtual-desktop coordinates; scale 1.0 for 100 %, 1.25 for 125 %.
struct MonitorRecord {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
};

struct ScreenBounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class MonitorInfo {
 public:
  virtual ~MonitorInfo() = default;
  // Every display, in the order the system gives them; empty when they cannot be read.
  std::vector<MonitorRecord> monitors() noexcept;
  // The rectangle holding every display; nothing when it cannot be read.
  std::optional<ScreenBounds> virtual_screen_bounds() noexcept;

 protected:
  virtual std::vector<MonitorRecord> monitors_impl() = 0;
  virtual std::optional<ScreenBounds> virtual_screen_bounds_impl() = 0;
};

// An image with 8-bit red, green, blue and alpha channels, row by row, not premultiplied.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

struct RgbaColour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// What the image layer draws for the tray icon: a closed polygon outline and a filled dot on a
// fully transparent square.
struct IconDrawing {
  int size = 64;
  std::vector<std::pair<double, double>> outline;  // corners, in order
  double outline_width = 4.0;
  RgbaColour outline_colour;
  std::pair<double, double> dot_centre{0.0, 0.0};
  double dot_radius = 0.0;
  RgbaColour dot_colour;
};

class ImageLayer {
 public:
  static constexpr int MAX_ICON_SIZE = 1024;
  virtual ~ImageLayer() = default;
  // The image of a file (an .ico, .png ...); nothing when it cannot be opened.
  std::optional<RgbaImage> load(const std::filesystem::path& file) noexcept;
  RgbaImage draw(const IconDrawing& drawing) noexcept;

 protected:
  virtual std::optional<RgbaImage> load_impl(const std::filesystem::path& file) = 0;
  virtual RgbaImage draw_impl(const IconDrawing& drawing) = 0;
};

struct TrayMenuEntry {
  enum class Kind { Action, Radio, Submenu, Disabled };
  std::string label;
  Kind kind = Kind::Action;
  bool checked = false;     // radio entries
  bool is_default = false;  // what a click on the icon itself runs
  std::function<void()> action;
  std::vector<TrayMenuEntry> children;  // submenu entries
};

struct TrayIconSettings {
  std::string identifier;
  std::string title;  // the tooltip
  RgbaImage image;
  // Called on the tray's thread each time the menu is built (its entries reflect that moment).
  std::function<std::vector<TrayMenuEntry>()> build_menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Takes the icon out of the notification area; its actions run no more. Idempotent.
  void stop() noexcept;
  // Builds the menu again now (after a profile change, say).
  void refresh_menu() noexcept;

 protected:
  virtual void stop_impl() = 0;
  virtual void refresh_menu_impl() = 0;
};

class TrayFacility {
 public:
  virtual ~TrayFacility() = default;
  // The icon, shown and served by the facility's own thread; null when the facility fails.
  std::unique_ptr<TrayIcon> start(TrayIconSettings icon_spec) noexcept;

 protected:
  virtual std::unique_ptr<TrayIcon> start_impl(TrayIconSettings icon_spec) = 0;
};

// Where the splash goes: the main window's size, and its saved position when both are known
// (otherwise centred on the screen).
struct SplashPlacement {
  int width = 1000;
  int height = 930;
  std::optional<int> x;
  std::optional<int> y;
};

class SplashScreen {
 public:
  virtual ~SplashScreen() = default;
  // Shows the splash on the calling thread, with its own event loop, showing `status_text()`
  // whenever it changes, until `stop` is set; then "Prêt." with a full bar for 200 ms, and the
  // window closes. Returns false at once when no window can be shown.
  bool run(const Event& stop, const std::function<std::string()>& status_text,
           const SplashPlacement& placement) noexcept;

 protected:
  virtual bool run_impl(const Event& stop, const std::function<std::string()>& status_text,
                        const SplashPlacement& placement) = 0;
};

}  // namespace quorix
