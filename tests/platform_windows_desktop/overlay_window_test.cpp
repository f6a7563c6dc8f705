// The overlay's layered window under Wine: its styles in each mode (click-through while
// locked), its place and size, what it draws from the overlay's pushes (read back from the DIB
// handed to the window), a drag in move mode, and its end.
#include "platform/windows/layered_overlay_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/page_script.h"
#include "tests/common/eventually.h"
#include "tests/platform_windows_desktop/wine_display.h"

namespace quorix {
namespace {

using test::eventually;

// The window's events as they came, from the window's events thread.
struct OverlayEventLog {
  std::mutex mutex;
  int loaded = 0;
  int closed = 0;
  std::vector<POINT> moves;

  WindowEvents events() {
    WindowEvents made;
    made.loaded = [this](WebViewWindow&) {
      std::lock_guard lock(mutex);
      ++loaded;
    };
    made.moved = [this](WebViewWindow&, int x, int y) {
      std::lock_guard lock(mutex);
      moves.push_back(POINT{x, y});
    };
    made.closed = [this](WebViewWindow&) {
      std::lock_guard lock(mutex);
      ++closed;
    };
    return made;
  }
  int closed_count() {
    std::lock_guard lock(mutex);
    return closed;
  }
  std::optional<POINT> last_move() {
    std::lock_guard lock(mutex);
    if (moves.empty()) return std::nullopt;
    return moves.back();
  }
};

WindowOptions overlay_options(bool locked, std::optional<POINT> at) {
  WindowOptions options;
  options.title = "QuorixOverlay";
  options.page = "overlay.html";
  options.width = 260;
  options.height = 225;
  options.frameless = true;
  options.on_top = true;
  options.resizable = false;
  options.transparent = locked;
  if (at) {
    options.x = at->x;
    options.y = at->y;
  }
  return options;
}

LONG_PTR ex_style(HWND window) {
  return GetWindowLongPtrW(window, GWL_EXSTYLE);
}

std::uint32_t pixel_at(const LayeredOverlayFrame& frame, POINT at) {
  return frame.pixels[static_cast<std::size_t>(at.y) * frame.width + at.x];
}

// The last frame drawn, once it shows what `shows` wants.
template <typename Shows>
std::optional<LayeredOverlayFrame> frame_showing(LayeredOverlayWindow& window, Shows shows) {
  std::optional<LayeredOverlayFrame> found;
  eventually([&] {
    found = window.last_frame();
    return found && shows(*found);
  });
  return found;
}

TEST(LayeredOverlayWindowTest, StylesPlaceAndSizeFollowTheModeAndClickThroughToggles) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  struct Case {
    bool locked;
    std::optional<POINT> at;
  };
  for (const Case& c : {Case{true, POINT{100, 80}}, Case{false, std::nullopt}}) {
    SCOPED_TRACE(c.locked ? "locked at 100,80" : "move mode, centred");
    OverlayEventLog log;
    std::shared_ptr<LayeredOverlayWindow> window =
        LayeredOverlayWindow::create(overlay_options(c.locked, c.at), log.events());
    HWND handle = window->handle();
    ASSERT_NE(handle, nullptr);
    // By its own title (a lookup by title alone may find another program's overlay).
    wchar_t title[64] = {};
    GetWindowTextW(handle, title, 64);
    EXPECT_STREQ(title, L"QuorixOverlay");
    EXPECT_TRUE(IsWindowVisible(handle));

    const LONG_PTR style = ex_style(handle);
    for (LONG_PTR flag : {LONG_PTR{WS_EX_LAYERED}, LONG_PTR{WS_EX_TOPMOST},
                          LONG_PTR{WS_EX_TOOLWINDOW}, LONG_PTR{WS_EX_NOACTIVATE}})
      EXPECT_EQ(style & flag, flag) << std::hex << flag;
    EXPECT_EQ((style & WS_EX_TRANSPARENT) != 0, c.locked);
    EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);

    RECT rect{};
    ASSERT_TRUE(GetWindowRect(handle, &rect));
    EXPECT_EQ(rect.right - rect.left, 260);  // Wine answers 96 DPI: no scaling
    EXPECT_EQ(rect.bottom - rect.top, 225);
    if (c.at) {
      EXPECT_EQ(rect.left, c.at->x);
      EXPECT_EQ(rect.top, c.at->y);
    } else {
      RECT work{};
      ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
      EXPECT_EQ(rect.left, work.left + (work.right - work.left - 260) / 2);
      EXPECT_EQ(rect.top, work.top + (work.bottom - work.top - 225) / 2);
    }

    // The mode pushed after the page's load turns the click-through on or off.
    window->evaluate_js(page_call("overlaySetEditMode", {c.locked}));
    EXPECT_TRUE(
        eventually([&] { return ((ex_style(handle) & WS_EX_TRANSPARENT) != 0) != c.locked; }));
    EXPECT_EQ(ex_style(handle) & WS_EX_LAYERED, WS_EX_LAYERED);
  }
}

TEST(LayeredOverlayWindowTest, PushesAreDrawnInThePanelsColoursWithPerPixelAlpha) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  OverlayEventLog log;
  std::shared_ptr<LayeredOverlayWindow> window =
      LayeredOverlayWindow::create(overlay_options(true, POINT{300, 200}), log.events());
  const std::optional<LayeredOverlayFrame> first = window->last_frame();
  ASSERT_TRUE(first);
  // Locked: nothing around the card, the card itself see-through at 72 %.
  EXPECT_EQ(pixel_at(*first, POINT{1, 1}) >> 24, 0u);
  const std::uint32_t card = pixel_at(*first, POINT{9, 60});
  EXPECT_NEAR(static_cast<int>(card >> 24), 184, 2);
  EXPECT_LE((card >> 16) & 0xFF, card >> 24);  // premultiplied: no channel above alpha

  struct Badge {
    const char* callback;
    bool on;
    POINT LayeredOverlayFrame::*dot;
    std::uint32_t colour;
  };
  for (const Badge& b :
       {Badge{"overlaySetMic", true, &LayeredOverlayFrame::mic_dot, 0xFF3DDC97},
        Badge{"overlaySetMic", false, &LayeredOverlayFrame::mic_dot, 0xFFFF5D73},
        Badge{"overlaySetListening", true, &LayeredOverlayFrame::listening_dot, 0xFF3DDC97},
        Badge{"overlaySetListening", false, &LayeredOverlayFrame::listening_dot, 0xFF7C8A9C}}) {
    SCOPED_TRACE(std::string(b.callback) + (b.on ? "(true)" : "(false)"));
    window->evaluate_js(page_call(b.callback, {b.on}));
    const std::optional<LayeredOverlayFrame> frame =
        frame_showing(*window, [&](const LayeredOverlayFrame& f) {
          return (std::string(b.callback) == "overlaySetMic" ? f.state.mic : f.state.listening) ==
                 b.on;
        });
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixel_at(*frame, (*frame).*(b.dot)), b.colour)
        << std::hex << pixel_at(*frame, (*frame).*(b.dot));
  }

  // A command's text in the accent colour joins the brand's.
  const auto accent_pixels = [](const LayeredOverlayFrame& f) {
    std::size_t n = 0;
    for (std::uint32_t p : f.pixels) n += p == 0xFF2DD4FF;
    return n;
  };
  const std::optional<LayeredOverlayFrame> before = window->last_frame();
  ASSERT_TRUE(before);
  window->evaluate_js(page_call("overlaySetLastCommand", {"train d'atterrissage (ctrl+g)"}));
  const std::optional<LayeredOverlayFrame> after = frame_showing(
      *window, [](const LayeredOverlayFrame& f) { return !f.state.last_command.empty(); });
  ASSERT_TRUE(after);
  EXPECT_GT(accent_pixels(*after), accent_pixels(*before));

  // Move mode: the whole window opaque in the panel's background.
  window->evaluate_js(page_call("overlaySetEditMode", {true}));
  const std::optional<LayeredOverlayFrame> edit =
      frame_showing(*window, [](const LayeredOverlayFrame& f) { return f.state.edit_mode; });
  ASSERT_TRUE(edit);
  EXPECT_EQ(pixel_at(*edit, POINT{1, 1}), 0xFF0A0E14u);
  EXPECT_EQ(pixel_at(*edit, POINT{edit->width - 2, edit->height - 2}), 0xFF0A0E14u);

  // Not a call of the overlay: nothing is drawn for it, nothing breaks.
  const std::uint64_t drawn = edit->number;
  window->evaluate_js("appendLog(\"x\", \"info\")");
  window->evaluate_js(page_call("overlaySetZone", {"Lorville"}));
  const std::optional<LayeredOverlayFrame> zone = frame_showing(
      *window, [](const LayeredOverlayFrame& f) { return f.state.zone == "Lorville"; });
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->number, drawn + 1);
}

TEST(LayeredOverlayWindowTest, ALoadNotAnsweredIsToldAgainUntilAPushComes) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  std::mutex mutex;
  int loads = 0;
  WindowEvents events;
  // The first load comes before the controller holds the window: it is not answered.
  events.loaded = [&](WebViewWindow& window) {
    std::lock_guard lock(mutex);
    if (++loads >= 2) window.evaluate_js(page_call("overlaySetPhrase", {"bonjour"}));
  };
  std::shared_ptr<LayeredOverlayWindow> window =
      LayeredOverlayWindow::create(overlay_options(true, POINT{50, 50}), std::move(events));
  EXPECT_TRUE(frame_showing(
      *window, [](const LayeredOverlayFrame& f) { return f.state.phrase == "bonjour"; }));
  std::lock_guard lock(mutex);
  EXPECT_GE(loads, 2);
}

TEST(LayeredOverlayWindowTest, ADragInMoveModeMovesItAndReportsWhereItWent) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  OverlayEventLog log;
  std::shared_ptr<LayeredOverlayWindow> window =
      LayeredOverlayWindow::create(overlay_options(false, POINT{200, 150}), log.events());
  HWND handle = window->handle();
  ASSERT_NE(handle, nullptr);

  // The press on the window as a player's: injected at the window, moved, released.
  ASSERT_TRUE(test::send_mouse(0, POINT{300, 200}));
  ASSERT_TRUE(test::send_mouse(MOUSEEVENTF_LEFTDOWN, POINT{300, 200}));
  // Each step waits for the window to follow, as a hand moves slower than the move loop.
  RECT rect{};
  for (int step = 1; step <= 10; ++step) {
    // Halfway, another window takes the capture, as a system tool may: the button is still
    // held, the drag goes on.
    if (step == 6)
      SendMessageW(handle, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(GetDesktopWindow()));
    const POINT at{300 + step * 20, 200 + step * 10};
    const auto followed = [&] {
      return GetWindowRect(handle, &rect) && rect.left == 200 + step * 20 &&
             rect.top == 150 + step * 10;
    };
    POINT pointer{};
    ASSERT_TRUE(test::move_pointer_until(at, followed))
        << "step " << step << ": window at " << rect.left << "," << rect.top << ", pointer at "
        << (GetCursorPos(&pointer) ? pointer.x : -1) << "," << pointer.y;
  }
  ASSERT_TRUE(test::send_mouse(MOUSEEVENTF_LEFTUP, POINT{500, 300}));
  EXPECT_TRUE(eventually([&] {
    const std::optional<POINT> last = log.last_move();
    return last && last->x == 400 && last->y == 250;
  }));

  // Moved by the program (a saved place), it reports that place too.
  EXPECT_TRUE(window->move(120, 90));
  EXPECT_TRUE(eventually([&] {
    const std::optional<POINT> last = log.last_move();
    return last && last->x == 120 && last->y == 90;
  }));
  const std::optional<WindowGeometry> geometry = window->geometry();
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->x, 120);
  EXPECT_EQ(geometry->width, 260);
}

TEST(LayeredOverlayWindowTest, EndsOnceWhetherDestroyedClosedByTheSystemOrDroppedInItsHandler) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  {
    OverlayEventLog log;
    std::shared_ptr<LayeredOverlayWindow> window =
        LayeredOverlayWindow::create(overlay_options(true, POINT{10, 10}), log.events());
    HWND handle = window->handle();
    EXPECT_TRUE(window->destroy());
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window->handle(), nullptr);
    EXPECT_TRUE(eventually([&] { return log.closed_count() == 1; }));
    window->evaluate_js(page_call("overlaySetMic", {true}));  // dropped
    EXPECT_TRUE(window->destroy());
    EXPECT_FALSE(window->move(1, 1));
    window.reset();
    EXPECT_EQ(log.closed_count(), 1);
  }
  {
    // Asked to close by the system, the last holder let go in the closed handler (as the
    // controller does): no hang, no second end.
    std::mutex mutex;
    std::shared_ptr<LayeredOverlayWindow> held;
    bool closed = false;
    WindowEvents events;
    events.closed = [&](WebViewWindow&) {
      std::shared_ptr<LayeredOverlayWindow> last;
      std::lock_guard lock(mutex);
      last = std::move(held);
      closed = true;
      last.reset();
    };
    std::shared_ptr<LayeredOverlayWindow> made =
        LayeredOverlayWindow::create(overlay_options(true, POINT{10, 10}), std::move(events));
    HWND handle = made->handle();
    {
      std::lock_guard lock(mutex);
      held = std::move(made);
    }
    ASSERT_TRUE(PostMessageW(handle, WM_CLOSE, 0, 0));
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return closed && !held;
    }));
    EXPECT_TRUE(eventually([&] { return !IsWindow(handle); }));
  }
}

}  // namespace
}  // namespace quorix
