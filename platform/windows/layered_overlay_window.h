#pragma once
// The overlay on Windows: a native window of our own, layered (drawn with per-pixel alpha into
// a 32-bit premultiplied DIB section and handed to UpdateLayeredWindow), topmost, out of the
// taskbar and never activated; click-through while locked (WS_EX_TRANSPARENT), carried by the
// pointer from anywhere on it in move mode (its own press, capture and moves). It draws what the
// overlay page shows, from the same feed: the controller's pushes are the page's calls, read by
// apply_overlay_push (platform/overlay_view.h).
//
// Threads: the window lives on a thread of its own with its message loop; pushes and window
// operations from any thread are posted to it. The window's events (loaded, moved, closed) run
// on a second thread of the window, in order, so that a slow handler never holds the window's
// loop and a handler may call the window back. Creation returns once the window exists;
// destroy() and the destructor return once its thread has ended.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/overlay_view.h"
#include "platform/web_view.h"

namespace quorix {

// One drawn frame, as handed to the window (tests read its pixels).
struct LayeredOverlayFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // top-down rows, 0xAARRGGBB with premultiplied colours
  OverlayViewState state;
  POINT mic_dot{};  // centres of the badges' dots
  POINT listening_dot{};
  std::uint64_t number = 0;  // 1 for the first frame, one more for each
};

struct LayeredOverlayShared;

class LayeredOverlayWindow final : public WebViewWindow {
 public:
  // Makes the window (shown, not activated) at the options' position, else centred on the
  // primary screen's work area; `width` and `height` are in pixels at 96 DPI, scaled to the
  // window's monitor. Throws std::runtime_error with a French text when it cannot.
  static std::shared_ptr<LayeredOverlayWindow> create(const WindowOptions& options,
                                                      WindowEvents events);
  ~LayeredOverlayWindow() override;
  LayeredOverlayWindow(const LayeredOverlayWindow&) = delete;
  LayeredOverlayWindow& operator=(const LayeredOverlayWindow&) = delete;

  HWND handle() const;
  std::optional<LayeredOverlayFrame> last_frame() const;

  explicit LayeredOverlayWindow(std::shared_ptr<LayeredOverlayShared> shared);

 protected:
  void evaluate_js_impl(std::string_view script) override;
  std::optional<std::vector<std::string>> create_file_dialog_impl(
      const DialogRequest& request) override;
  void show_impl() override;
  void hide_impl() override;
  void resize_impl(int width, int height) override;
  void move_impl(int x, int y) override;
  void destroy_impl() override;
  std::optional<WindowGeometry> geometry_impl() override;
  void start_native_drag_impl() override;

 private:
  std::shared_ptr<LayeredOverlayShared> shared_;
};

// The maker of OverlayRoutingHost (platform/overlay_routing_host.h).
std::shared_ptr<WebViewWindow> make_layered_overlay_window(const WindowOptions& options,
                                                           WindowEvents events);

}  // namespace quorix
