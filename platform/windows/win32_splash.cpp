/*
 * Shows the start-up splash on the calling thread until its timeline says it is finished. The loop
 * in run_impl alternates between dispatching window messages and advancing the timeline, which
 * decides the text, the progress and whether to redraw. The window reaches its state through a
 * pointer stored at WM_NCCREATE; that state lives on run_impl's stack, so the window is destroyed
 * before the function returns. Redraws in the loop are synchronous, so the observer hears of a
 * frame only after it was painted.
 */
#include "platform/windows/win32_splash.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/panel_palette.h"
#include "platform/windows/basics/wide_text.h"
#include "platform/windows/window_class.h"

namespace quorix {
namespace {

using SplashSteadyClock = std::chrono::steady_clock;

constexpr const wchar_t* SPLASH_WINDOW_CLASS = L"QuorixSplashWindow";
constexpr const wchar_t* SPLASH_FONT_FACE = L"Segoe UI";
// GDI takes coordinates as 32-bit numbers, but a window far beyond any screen helps nobody.
constexpr int SPLASH_MAX_WINDOW_SIZE = 16384;

// An object must not be selected in a device context when it is deleted, so the drawing code puts
// the previous object back before these owners go out of scope.
struct SplashGdiDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using SplashGdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, SplashGdiDeleter>;

// The palette holds 0xRRGGBB while a COLORREF keeps red in its lowest byte: 0x112233 becomes
// 0x00332211.
COLORREF splash_colourref(unsigned rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

RECT splash_win_rect(const SplashRect& r) {
  return RECT{static_cast<LONG>(std::lround(r.x)), static_cast<LONG>(std::lround(r.y)),
              static_cast<LONG>(std::lround(r.x + r.width)),
              static_cast<LONG>(std::lround(r.y + r.height))};
}

void splash_fill(HDC dc, const SplashRect& r, unsigned rgb) {
  SplashGdiObject brush(CreateSolidBrush(splash_colourref(rgb)));
  const RECT rect = splash_win_rect(r);
  FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
}

// A negative height asks GDI for the character height without the internal leading. 12 points at
// 96 DPI give 12 * 96 / 72 = 16, passed as -16. The caller owns the font.
HFONT make_splash_font(HDC dc, int points, bool bold) {
  const int height = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, SPLASH_FONT_FACE);
}

// The window's pieces and what it shows; used on the splash's thread only.
struct SplashWindowState {
  int width = 0;
  int height = 0;
  SplashGdiObject glyph_font;
  SplashGdiObject title_font;
  SplashGdiObject status_font;
  std::string text;
  std::wstring wide_text;
  double progress = 0.0;
  SplashLayout layout;
  bool painted = false;

  // Keeps both forms in step: the UTF-8 text goes to the observer, the wide one to DrawTextW.
  void set_text(std::string value) {
    text = std::move(value);
    wide_text = windows::to_wide(text);
  }

  // DT_CALCRECT draws nothing and only resizes the box. `wrap` limits the width for DT_WORDBREAK;
  // single-line text passes 0, as the box then widens to fit it.
  SIZE measure(HDC dc, HGDIOBJ font, const std::wstring& value, UINT format, LONG wrap) {
    HGDIOBJ previous = SelectObject(dc, font);
    RECT box{0, 0, wrap, 0};
    DrawTextW(dc, value.c_str(), static_cast<int>(value.size()), &box, format | DT_CALCRECT);
    SelectObject(dc, previous);
    return SIZE{box.right - box.left, box.bottom - box.top};
  }

  // DT_NOCLIP keeps a box that was rounded slightly too small from cutting off the text.
  void show_text(HDC dc, HGDIOBJ font, const std::wstring& value, const SplashRect& at,
                 unsigned rgb, UINT format) {
    HGDIOBJ previous = SelectObject(dc, font);
    SetTextColor(dc, splash_colourref(rgb));
    RECT box = splash_win_rect(at);
    DrawTextW(dc, value.c_str(), static_cast<int>(value.size()), &box, format | DT_NOCLIP);
    SelectObject(dc, previous);
  }

  // The order of drawing hides the joins: spokes first, then the filled node circles over their
  // outer ends, then the hub over the point where they meet. Node points are relative to the box's
  // corner.
  void draw_nodes(HDC dc, const SplashRect& box) {
    splash_fill(dc, box, PALETTE_PANEL);
    const double cx = box.x + SPLASH_NODES_SIZE / 2.0;
    const double cy = box.y + SPLASH_NODES_SIZE / 2.0;
    const auto nodes = splash_node_points();
    const COLORREF accent = splash_colourref(PALETTE_ACCENT);
    // A width below half a pixel would round to 0; the lower bound keeps the pen at 1.
    SplashGdiObject spoke(
        CreatePen(PS_SOLID, std::max(1L, std::lround(SPLASH_SPOKE_WIDTH)), accent));
    SplashGdiObject hub_pen(
        CreatePen(PS_SOLID, std::max(1L, std::lround(SPLASH_HUB_WIDTH)), accent));
    SplashGdiObject node_fill(CreateSolidBrush(splash_colourref(PALETTE_PANEL)));
    SplashGdiObject hub_fill(CreateSolidBrush(splash_colourref(PALETTE_ACCENT_DIM)));
    HGDIOBJ previous_pen = SelectObject(dc, spoke.get());
    for (const auto& [x, y] : nodes) {
      MoveToEx(dc, std::lround(cx), std::lround(cy), nullptr);
      LineTo(dc, std::lround(box.x + x), std::lround(box.y + y));
    }
    HGDIOBJ previous_brush = SelectObject(dc, node_fill.get());
    // Ellipse leaves out the right and bottom edges of its rectangle, hence the + 1: centre 10 and
    // radius 3 give 7 to 14, which covers pixels 7 to 13, even on both sides.
    const auto circle = [dc](double x, double y, double r) {
      Ellipse(dc, std::lround(x - r), std::lround(y - r), std::lround(x + r) + 1,
              std::lround(y + r) + 1);
    };
    for (const auto& [x, y] : nodes) circle(box.x + x, box.y + y, SPLASH_NODE_RADIUS);
    SelectObject(dc, hub_pen.get());
    SelectObject(dc, hub_fill.get());
    circle(cx, cy, SPLASH_HUB_RADIUS);
    SelectObject(dc, previous_brush);
    SelectObject(dc, previous_pen);
  }

  // Texts are measured first because the layout depends on their sizes; then everything is drawn
  // from back to front. The layout is kept in the state for the observer's frame.
  void paint(HDC target) {
    // Drawn off-screen and then copied, so that the window never shows half a frame.
    HDC dc = CreateCompatibleDC(target);
    SplashGdiObject bitmap(CreateCompatibleBitmap(target, width, height));
    HGDIOBJ previous_bitmap = SelectObject(dc, bitmap.get());
    SetBkMode(dc, TRANSPARENT);

    SplashTextSizes sizes;
    const std::wstring glyph = windows::to_wide(SPLASH_GLYPH);
    const std::wstring title = windows::to_wide(SPLASH_TITLE);
    const SIZE glyph_size = measure(dc, glyph_font.get(), glyph, DT_SINGLELINE, 0);
    const SIZE title_size = measure(dc, title_font.get(), title, DT_SINGLELINE, 0);
    // A space stands in for an empty status, so that its height is still that of a line.
    const SIZE status_size = measure(dc, status_font.get(), wide_text.empty() ? L" " : wide_text,
                                     DT_WORDBREAK | DT_CENTER, SPLASH_STATUS_WRAP);
    sizes.glyph_width = glyph_size.cx;
    sizes.glyph_height = glyph_size.cy;
    sizes.title_width = title_size.cx;
    sizes.title_height = title_size.cy;
    // The full wrapping width, not the measured one: DT_CENTER then centres each line in a box
    // whose width does not change with the text.
    sizes.status_width = SPLASH_STATUS_WRAP;
    sizes.status_height = status_size.cy;
    layout = splash_layout(width, height, sizes);

    splash_fill(dc, {0, 0, static_cast<double>(width), static_cast<double>(height)}, PALETTE_BG);
    splash_fill(dc, layout.card, PALETTE_ACCENT);
    splash_fill(dc, layout.panel, PALETTE_PANEL);
    show_text(dc, glyph_font.get(), glyph, layout.glyph, PALETTE_ACCENT, DT_SINGLELINE);
    draw_nodes(dc, layout.nodes);
    show_text(dc, title_font.get(), title, layout.title, PALETTE_TEXT, DT_SINGLELINE);
    show_text(dc, status_font.get(), wide_text, layout.status, PALETTE_MUTED,
              DT_WORDBREAK | DT_CENTER);
    splash_fill(dc, layout.track, PALETTE_TRACK);
    // Progress is in pixels, so a value past the end is cut to the track: 320 on a track of 300
    // fills 300.
    const double filled = std::clamp(progress, 0.0, layout.track.width);
    if (filled > 0.0)
      splash_fill(dc, {layout.track.x, layout.track.y, filled, layout.track.height},
                  PALETTE_ACCENT);

    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory context before its owner can delete it.
    SelectObject(dc, previous_bitmap);
    DeleteDC(dc);
    painted = true;
  }

  // The state pointer is null for a message that comes before WM_NCCREATE, which is why painting
  // checks it. WM_NCCREATE itself still goes on to DefWindowProcW, whose answer lets the creation
  // continue.
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<SplashWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint_info;
        HDC dc = BeginPaint(window, &paint_info);
        if (state != nullptr && dc != nullptr) state->paint(dc);
        // Needed even when nothing was drawn: it closes what BeginPaint opened.
        EndPaint(window, &paint_info);
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // the frame covers the whole window
      case WM_CLOSE:
        return 0;  // the splash goes away when start-up is done, not on Alt+F4
      default:
        return DefWindowProcW(window, message, w, l);
    }
  }
};

// The static makes one attempt per process, even with several threads; a failure is remembered
// too.
bool register_splash_class() {
  static const bool registered =
      windows::register_window_class(SPLASH_WINDOW_CLASS, SplashWindowState::window_procedure,
                                     LoadCursorW(nullptr, IDC_APPSTARTING));
  return registered;
}

}  // namespace

// The same mutex is held while the observer runs and is not recursive, so an observer must not
// call this function.
void Win32Splash::set_frame_observer(std::function<void(const Win32SplashFrame&)> observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = std::move(observer);
}

// False means that no window could be made. Setting `stop` does not end the loop directly: it is
// passed to the timeline, and the loop leaves once that reports it is finished.
bool Win32Splash::run_impl(const Event& stop, const std::function<std::string()>& status_text,
                           const SplashPlacement& placement) {
  if (!register_splash_class()) return false;
  SplashWindowState state;
  state.width = std::clamp(placement.width, 1, SPLASH_MAX_WINDOW_SIZE);
  state.height = std::clamp(placement.height, 1, SPLASH_MAX_WINDOW_SIZE);
  // The origin is computed from the clamped size, so that it fits the window really created.
  SplashPlacement clamped = placement;
  clamped.width = state.width;
  clamped.height = state.height;
  const auto [x, y] =
      splash_origin(clamped, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));

  // Made hidden, shown once laid out; WS_EX_TOOLWINDOW keeps it out of the taskbar.
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, SPLASH_WINDOW_CLASS,
                                windows::to_wide(SPLASH_TITLE).c_str(), WS_POPUP, x, y, state.width,
                                state.height, nullptr, nullptr, GetModuleHandleW(nullptr), &state);
  if (window == nullptr) return false;
  {
    // The fonts must exist before the window is shown, because the first paint already measures
    // with them.
    HDC screen = GetDC(window);
    state.glyph_font.reset(make_splash_font(screen, SPLASH_GLYPH_POINTS, false));
    state.title_font.reset(make_splash_font(screen, SPLASH_TITLE_POINTS, true));
    state.status_font.reset(make_splash_font(screen, SPLASH_STATUS_POINTS, false));
    ReleaseDC(window, screen);
  }
  SplashTimeline timeline(status_text);
  state.set_text(timeline.text());
  // Shown without taking the focus; UpdateWindow paints at once, and the timeline's clock starts
  // only after that.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);

  timeline.start(SplashSteadyClock::now());

  while (true) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const auto current = SplashSteadyClock::now();
    if (timeline.finished(current)) break;
    const SplashTimeline::Change change = timeline.advance(current, stop.is_set());
    if (change.text) state.set_text(timeline.text());
    state.progress = timeline.progress();
    if (change.redraw) {
      // RDW_UPDATENOW delivers WM_PAINT before RedrawWindow returns, so the flag tells whether
      // this redraw really painted. If not, the observer is not called.
      state.painted = false;
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      if (state.painted) {
        Win32SplashFrame frame{window, state.text, state.progress, state.layout};
        std::lock_guard lock(observer_mutex_);
        if (observer_) observer_(frame);
      }
    }
    // Sleeps until the timeline's next step or a message. The time is read again because painting
    // took some of it. `stop` does not wake this wait; it is read on the next pass.
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                static_cast<DWORD>(timeline.wait_ms(SplashSteadyClock::now())),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

  DestroyWindow(window);
  // Messages of the destroyed window are not left for the next user of this thread.
  MSG left;
  while (PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&left);
  return true;
}

}  // namespace quorix
