/*
 * Reports the monitors, their scale and the bounds of the whole X screen. Each query takes the
 * mutex, opens a fresh connection and closes it on return, so no X state survives between calls.
 * monitors_impl goes from the most detailed source to the plainest: RandR monitors, then CRTCs,
 * then the whole screen as one monitor. One scale, read from the desktop's settings, is given to
 * all the records.
 */
#include "platform/linux/desktop/xrandr_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "support/text.h"
#include "support/value_conv.h"

namespace quorix {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open_display(const std::string& name) {
  // A null name makes Xlib use the DISPLAY variable.
  return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

double round3(double value) {
  return std::round(value * 1000.0) / 1000.0;
}

// The X resources come before GDK_SCALE, and 1.0 stands when neither gives a usable value. The
// resource string belongs to the display and must not be freed.
double desktop_scale(Display* display) {
  if (const char* resources = XResourceManagerString(display)) {
    if (auto scale = scale_from_resources(resources)) return *scale;
  }
  if (auto scale = scale_from_gdk_scale(std::getenv("GDK_SCALE"))) return *scale;
  return 1.0;
}

std::vector<MonitorRecord> from_monitors(Display* display, Window root, double scale) {
  std::vector<MonitorRecord> records;
  int count = 0;
  // True asks for active monitors only. The returned array is one block, freed as a whole below.
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  if (monitors == nullptr) return records;
  for (int i = 0; i < count; ++i) {
    if (monitors[i].width <= 0 || monitors[i].height <= 0) continue;
    records.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height, scale});
  }
  XRRFreeMonitors(monitors);
  return records;
}

std::vector<MonitorRecord> from_crtcs(Display* display, Window root, double scale) {
  std::vector<MonitorRecord> records;
  // Reads the configuration the server already knows, without the slow probing of outputs that
  // XRRGetScreenResources may cause.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources == nullptr) return records;
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (crtc == nullptr) continue;
    // A CRTC without a mode drives no output, so it is no monitor.
    if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
      records.push_back(
          {crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height), scale});
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return records;
}

}  // namespace

std::optional<double> scale_from_resources(const std::string& resources) {
  // The resource manager's text: one "name:\tvalue" per line; the last setting wins.
  std::optional<double> scale;
  std::size_t start = 0;
  while (start < resources.size()) {
    std::size_t end = resources.find('\n', start);
    if (end == std::string::npos) end = resources.size();
    const std::string line = resources.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = trim(std::string_view(line).substr(0, colon));
    if (name != "Xft.dpi" && name != "*dpi" && name != "Xft*dpi") continue;
    const std::optional<double> dpi = parse_real_text(std::string_view(line).substr(colon + 1));
    if (dpi && std::isfinite(*dpi) && *dpi > 0.0) {
      // 96 dpi is a scale of 1: 144 gives 1.5, and 100 gives 1.0417, rounded to 1.042.
      scale = round3(*dpi / 96.0);
    } else {
      // An unusable value cancels an earlier good one, so "Xft.dpi: 144" followed by "Xft.dpi:
      // abc" gives no scale and GDK_SCALE is tried next.
      scale.reset();
    }
  }
  return scale;
}

// Accepts whole numbers from 1 to 16. "2" gives 2.0; "1.5" is refused because strtol stops at the
// dot, and an empty text because no digit is read.
std::optional<double> scale_from_gdk_scale(const char* value) {
  if (value == nullptr) return std::nullopt;
  char* end = nullptr;
  const long scale = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || scale <= 0 || scale > 16) return std::nullopt;
  return static_cast<double>(scale);
}

XrandrMonitors::XrandrMonitors(std::string display_name) : display_name_(std::move(display_name)) {}

// The result is empty only when the display can't be opened; otherwise it holds at least one
// record.
std::vector<MonitorRecord> XrandrMonitors::monitors_impl() {
  std::lock_guard lock(mutex_);
  DisplayPtr display = open_display(display_name_);
  if (!display) return {};
  Display* dpy = display.get();
  const Window root = DefaultRootWindow(dpy);
  const double scale = desktop_scale(dpy);

  std::vector<MonitorRecord> records;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &event_base, &error_base) && XRRQueryVersion(dpy, &major, &minor)) {
    // Monitors (RandR 1.5) include the ones a user defined over parts of an output.
    if (major > 1 || (major == 1 && minor >= 5)) records = from_monitors(dpy, root, scale);
    // Also reached when the server knows RandR 1.5 but its list had no usable monitor. The version
    // test matters because the call in from_crtcs came with RandR 1.3.
    if (records.empty() && (major > 1 || (major == 1 && minor >= 3))) {
      records = from_crtcs(dpy, root, scale);
    }
  }
  if (records.empty()) {
    const int screen = DefaultScreen(dpy);
    records.push_back({0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen), scale});
  }
  return records;
}

// Nothing is returned when the display can't be opened or reports an empty size, so callers don't
// get bounds without area.
std::optional<ScreenBounds> XrandrMonitors::virtual_screen_bounds_impl() {
  std::lock_guard lock(mutex_);
  DisplayPtr display = open_display(display_name_);
  if (!display) return std::nullopt;
  // On X11 every monitor lies inside the root window, whose corner is the origin.
  const int screen = DefaultScreen(display.get());
  const int width = DisplayWidth(display.get(), screen);
  const int height = DisplayHeight(display.get(), screen);
  if (width <= 0 || height <= 0) return std::nullopt;
  return ScreenBounds{0, 0, width, height};
}

}  // namespace quorix
