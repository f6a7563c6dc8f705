/*
 * Shows a small status card in a topmost window with per-pixel transparency, and answers its
 * caller as a web page window would: pushed scripts update an OverlayViewState, and the loaded
 * event is told again until a push arrives. Two threads share one state block. The first makes the
 * window, pumps its messages and draws; the second runs the caller's handlers, so a slow handler
 * does not hold up drawing. Other threads change the state under the mutex or send the window's
 * thread a request, and that thread renders the newest state into a canvas, copies it to a DIB and
 * hands it to UpdateLayeredWindow. Creation waits for the first frame before the event thread
 * starts. When the window ends, the closed event is queued last and the event thread stops after
 * it.
 */
#include "platform/windows/layered_overlay_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/panel_palette.h"
#include "platform/windows/basics/wide_text.h"
#include "platform/windows/window_class.h"

namespace quorix {

// Named, not anonymous: the window's shared state holds these types.
namespace layered_overlay {

constexpr const wchar_t* OVERLAY_WINDOW_CLASS = L"QuorixOverlayWindow";
constexpr const wchar_t* OVERLAY_FONT_FACE = L"Segoe UI";
// Requests from other threads travel as these private messages, because capture, drawing and
// DestroyWindow have to happen on the thread that owns the window. Values from WM_APP up do not
// collide with system messages.
constexpr UINT OVERLAY_REDRAW_MESSAGE = WM_APP + 1;
constexpr UINT OVERLAY_DESTROY_MESSAGE = WM_APP + 2;
constexpr UINT OVERLAY_DRAG_MESSAGE = WM_APP + 3;
constexpr UINT OVERLAY_RESIZE_MESSAGE = WM_APP + 4;
// Upper bound for either side, in window pixels as well as in unscaled ones. At 4096 by 4096 one
// 32-bit buffer already takes 64 MiB, and a frame uses several.
constexpr int OVERLAY_MAX_SIZE = 4096;
// The window's thread makes its window and draws its first frame; on a loaded machine that
// takes a while.
constexpr std::chrono::seconds OVERLAY_START_WAIT{30};
// The controller learns of the window when its creation returns and takes a load only from the
// window it holds: a load told before it stored this one would be lost, and the overlay would
// stay blank. A page answers its load with the feed's replay; until a push comes, the load is
// told again, every quarter of a second for five seconds at most.
constexpr std::chrono::milliseconds OVERLAY_LOAD_ANSWER_WAIT{250};
constexpr int OVERLAY_LOAD_TELLS = 20;

using OverlaySteadyClock = std::chrono::steady_clock;

// DeleteObject serves fonts and bitmaps alike, so one deleter covers both. The object must not be
// selected into a DC when this runs.
struct OverlayGdiDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using OverlayGdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, OverlayGdiDeleter>;

// --- drawing into premultiplied 0xAARRGGBB pixels ---

struct OverlayCanvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Composes one colour over the pixel with the premultiplied "over" rule: source * alpha + below *
// (1 - alpha), for the alpha channel too, whose source is 255. White at 0.5 over an empty pixel
// gives 127.5, rounded to 128, in all four channels: 0x80808080. Pixels outside the canvas are
// ignored, so callers may draw past its edges.
void overlay_blend(OverlayCanvas& canvas, int x, int y, unsigned rgb, double alpha) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || alpha <= 0.0) return;
  alpha = std::min(alpha, 1.0);
  std::uint32_t& pixel = canvas.pixels[static_cast<std::size_t>(y) * canvas.width + x];
  const double keep = 1.0 - alpha;
  const auto channel = [&](int shift, double source) {
    const double below = static_cast<double>((pixel >> shift) & 0xFF);
    return static_cast<std::uint32_t>(
               std::lround(std::clamp(source * alpha + below * keep, 0.0, 255.0)))
           << shift;
  };
  pixel = channel(24, 255.0) | channel(16, (rgb >> 16) & 0xFF) | channel(8, (rgb >> 8) & 0xFF) |
          channel(0, rgb & 0xFF);
}

// Position and size in window pixels, fractions allowed; the radius is cut to half the shorter
// side when distances are taken.
struct OverlayBox {
  double x = 0, y = 0, width = 0, height = 0, radius = 0;
};

// Signed distance from a pixel's centre to the edge of a rounded box (negative inside).
double overlay_box_distance(const OverlayBox& box, int px, int py) {
  const double hw = box.width / 2.0, hh = box.height / 2.0;
  // A radius above half a side would turn the corner arcs inside out, so it is limited here; a
  // radius of exactly half the height gives a pill, and a square box with half its side a disc.
  const double r = std::min({box.radius, hw, hh});
  // By symmetry one quadrant is enough: qx and qy say how far the centre lies beyond the inner box
  // that remains once the corner radius is taken off. With a 10 by 10 box at the origin and no
  // radius, pixel (0,0) has its centre at 0.5, so both are |0.5 - 5| - 5 = -0.5 and the distance
  // is -0.5.
  const double qx = std::abs(px + 0.5 - (box.x + hw)) - (hw - r);
  const double qy = std::abs(py + 0.5 - (box.y + hh)) - (hh - r);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// Walks the pixels of the box, widened by one for the soft edge and cut to the canvas, and lets
// `coverage` turn each distance into a share of `alpha`. The cut also keeps x and y from being
// negative, which the dash pattern of the border relies on.
template <typename Coverage>
void overlay_paint_box(OverlayCanvas& canvas, const OverlayBox& box, unsigned rgb, double alpha,
                       Coverage coverage) {
  const int x0 = std::max(0, static_cast<int>(std::floor(box.x)) - 1);
  const int y0 = std::max(0, static_cast<int>(std::floor(box.y)) - 1);
  const int x1 = std::min(canvas.width, static_cast<int>(std::ceil(box.x + box.width)) + 1);
  const int y1 = std::min(canvas.height, static_cast<int>(std::ceil(box.y + box.height)) + 1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double d = overlay_box_distance(box, x, y);
      overlay_blend(canvas, x, y, rgb, alpha * coverage(d, x, y));
    }
}

// Coverage falls from 1 to 0 across one pixel around the edge. A centre half a pixel inside (d =
// -0.5) is fully painted, one on the edge gets 0.5, one half a pixel outside gets nothing; box
// sides on whole pixels therefore stay sharp.
void overlay_fill(OverlayCanvas& canvas, const OverlayBox& box, unsigned rgb, double alpha) {
  overlay_paint_box(canvas, box, rgb, alpha,
                    [](double d, int, int) { return std::clamp(0.5 - d, 0.0, 1.0); });
}

// A border of `width` pixels inside the box's edge; dashed: three pixels on, three off.
void overlay_border(OverlayCanvas& canvas, const OverlayBox& box, double width, unsigned rgb,
                    double alpha, bool dashed) {
  overlay_paint_box(canvas, box, rgb, alpha, [&](double d, int x, int y) {
    // The ring is the box's coverage minus that of the same box shrunk by `width`. For a width of
    // 1, the outermost pixel (d = -0.5) gives 1 - 0 = 1 and the next one in (d = -1.5) gives 1 - 1
    // = 0.
    const double ring = std::clamp(0.5 - d, 0.0, 1.0) - std::clamp(0.5 - (d + width), 0.0, 1.0);
    // Dashes follow x + y, so one test serves horizontal and vertical sides: sums 0 to 2 are
    // painted, 3 to 5 left out, 6 to 8 painted again.
    if (dashed && ((x + y) / 3) % 2 != 0) return 0.0;
    return ring;
  });
}

void overlay_dot(OverlayCanvas& canvas, double cx, double cy, double radius, unsigned rgb) {
  overlay_fill(canvas, {cx - radius, cy - radius, radius * 2, radius * 2, radius}, rgb, 1.0);
}

// Fonts of one scale.
struct OverlayFonts {
  // The scale the fonts were made for; 0 means none yet, so the first call to make_overlay_fonts
  // creates them.
  double scale = 0.0;
  OverlayGdiObject brand, flag, drag, label, value, accent, phrase;
};

// A negative height asks GDI for the size of the characters rather than of the line cell: 10.5 px
// at scale 1.5 is 15.75, so -16. Zero would mean a default size, hence the minimum of 1. Plain
// antialiasing is requested because the scratch bitmap is read as grey levels, which ClearType's
// separate colour fringes would spoil.
HFONT make_overlay_font(double px, double scale, int weight, bool italic) {
  const int height = -std::max(1, static_cast<int>(std::lround(px * scale)));
  return CreateFontW(height, 0, 0, 0, weight, italic ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, OVERLAY_FONT_FACE);
}

void make_overlay_fonts(OverlayFonts& fonts, double scale) {
  // Fonts are kept from frame to frame and remade when the scale changes. A missing `value` font
  // also forces a new attempt, so a failed creation is not kept for good.
  if (fonts.scale == scale && fonts.value) return;
  fonts.scale = scale;
  fonts.brand.reset(make_overlay_font(10, scale, FW_BOLD, false));
  fonts.flag.reset(make_overlay_font(10.5, scale, FW_NORMAL, false));
  fonts.drag.reset(make_overlay_font(11, scale, FW_SEMIBOLD, false));
  fonts.label.reset(make_overlay_font(9.5, scale, FW_NORMAL, false));
  fonts.value.reset(make_overlay_font(12, scale, FW_NORMAL, false));
  fonts.accent.reset(make_overlay_font(12, scale, FW_SEMIBOLD, false));
  fonts.phrase.reset(make_overlay_font(12, scale, FW_NORMAL, true));
}

// A 32-bit top-down DIB section selected into a memory DC of its own, remade when the size
// changes.
struct OverlayDib {
  HDC dc = nullptr;
  OverlayGdiObject bitmap;
  HGDIOBJ previous = nullptr;
  std::uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;

  OverlayDib() = default;
  OverlayDib(const OverlayDib&) = delete;
  OverlayDib& operator=(const OverlayDib&) = delete;
  ~OverlayDib() { release(); }

  // GDI does not delete a bitmap that is still selected, so the DC gets its former one back and is
  // deleted before the bitmap is reset. Calling this twice is harmless: the null `dc` skips the
  // first part.
  void release() {
    if (dc != nullptr) {
      SelectObject(dc, previous);
      DeleteDC(dc);
    }
    dc = nullptr;
    bitmap.reset();
    bits = nullptr;
    width = height = 0;
  }

  // Keeps the DIB while the size is unchanged, old pixels included, so users must overwrite or
  // clear what they read. On failure everything is released and false is returned, with `bits`
  // null.
  bool ensure(int w, int h) {
    if (dc != nullptr && w == width && h == height) return true;
    release();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so pixel (x, y) is bits[y * width + x], laid out as
    // 0xAARRGGBB like the canvas.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return false;
    void* raw = nullptr;
    bitmap.reset(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0));
    if (!bitmap || raw == nullptr) {
      release();
      return false;
    }
    bits = static_cast<std::uint32_t*>(raw);
    previous = SelectObject(dc, bitmap.get());
    width = w;
    height = h;
    return true;
  }
};

// GDI draws text without alpha: each text is drawn white on black into a scratch bitmap, whose
// grey levels are then the text's coverage, blended in its colour onto the canvas.
struct OverlayScratch : OverlayDib {
  // Hides the base version to set the text mode as well: a remade DC starts with black text on an
  // opaque background, which would leave no readable coverage.
  bool ensure(int w, int h) {
    if (!OverlayDib::ensure(w, h)) return false;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    return true;
  }

  // Needs a successful ensure(), since it measures with the scratch DC. The spacing must match the
  // one later given to text(); it is put back to 0 so that it does not widen the next text.
  SIZE measure(HGDIOBJ font, const std::wstring& text, int spacing = 0) {
    HGDIOBJ was = SelectObject(dc, font);
    SetTextCharacterExtra(dc, spacing);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SetTextCharacterExtra(dc, 0);
    SelectObject(dc, was);
    return size;
  }

  // DT_CALCRECT makes DrawTextW draw nothing and only lengthen the box. The break flags match
  // those of the two-line phrase row, so the measured height fits what is drawn later.
  int wrapped_height(HGDIOBJ font, const std::wstring& text, int wrap) {
    HGDIOBJ was = SelectObject(dc, font);
    RECT box{0, 0, wrap, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, was);
    return box.bottom - box.top;
  }

  void text(OverlayCanvas& canvas, HGDIOBJ font, const std::wstring& value, RECT box, UINT format,
            unsigned rgb, int spacing = 0) {
    if (dc == nullptr) return;
    // `box` is cut to the scratch bitmap because the loops below write and read `bits` directly,
    // without bounds checks. A box left empty by this draws nothing.
    box.left = std::max<LONG>(box.left, 0);
    box.top = std::max<LONG>(box.top, 0);
    box.right = std::min<LONG>(box.right, width);
    box.bottom = std::min<LONG>(box.bottom, height);
    if (box.right <= box.left || box.bottom <= box.top) return;
    // Just the box is cleared, not the whole bitmap: earlier texts remain elsewhere, but neither
    // loop reads outside the box.
    for (LONG y = box.top; y < box.bottom; ++y)
      std::fill_n(bits + y * width + box.left, box.right - box.left, 0u);
    HGDIOBJ was = SelectObject(dc, font);
    SetTextCharacterExtra(dc, spacing);
    RECT draw = box;
    DrawTextW(dc, value.c_str(), static_cast<int>(value.size()), &draw, format | DT_NOPREFIX);
    SetTextCharacterExtra(dc, 0);
    SelectObject(dc, was);
    // GDI may batch its calls; without the flush the pixels could be read before the text has
    // reached them.
    GdiFlush();
    const auto coverage = [&](LONG x, LONG y) {
      const std::uint32_t p = bits[y * width + x];
      return std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}) / 255.0;
    };
    // The page's shadow under the text (one pixel down), so that it reads over a bright game.
    for (LONG y = box.top; y < box.bottom; ++y)
      for (LONG x = box.left; x < box.right; ++x)
        overlay_blend(canvas, x, y + 1, 0x000000, 0.6 * coverage(x, y));
    // The text goes on in a second pass, after the whole shadow. In a single pass the shadow of
    // one row would darken letter pixels already drawn in the row below or be mixed into them
    // unevenly.
    for (LONG y = box.top; y < box.bottom; ++y)
      for (LONG x = box.left; x < box.right; ++x) overlay_blend(canvas, x, y, rgb, coverage(x, y));
  }
};

// Rounds the edges rather than the size, so neighbouring areas that share an edge still meet: x =
// 10.4 with width 5.3 gives left 10 and right 16.
RECT overlay_rect(double x, double y, double width, double height) {
  return RECT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y)),
              static_cast<LONG>(std::lround(x + width)),
              static_cast<LONG>(std::lround(y + height))};
}

// Draws the overlay as the page lays it out (its sizes in pixels at 96 DPI, times `scale`).
LayeredOverlayFrame render_overlay(const OverlayViewState& state, double scale, int width,
                                   int height, OverlayFonts& fonts, OverlayScratch& scratch) {
  OverlayCanvas canvas;
  canvas.width = width;
  canvas.height = height;
  canvas.pixels.assign(static_cast<std::size_t>(width) * height, 0u);
  LayeredOverlayFrame frame;
  frame.width = width;
  frame.height = height;
  frame.state = state;
  make_overlay_fonts(fonts, scale);
  // With no scratch bitmap no text can be measured or drawn; the frame returned is then fully
  // transparent but still has width * height pixels, as redraw() expects for its copy.
  if (!scratch.ensure(width, height)) {
    frame.pixels = std::move(canvas.pixels);
    return frame;
  }
  const double s = scale;
  const OverlayTexts texts = overlay_texts(state);
  const bool edit = state.edit_mode;

  // Windows lets the mouse through where a layered window's alpha is 0. The opaque background
  // makes the margin around the card part of the drag handle too.
  if (edit) overlay_fill(canvas, {0, 0, double(width), double(height), 0}, PALETTE_BG, 1.0);

  // The card: its content first, for its height.
  const double card_x = 6 * s, card_y = 6 * s, card_w = width - 12 * s;
  const double inner_x = card_x + 11 * s, inner_w = card_w - 22 * s;
  double y = card_y + 9 * s;
  const double drag_h = 19 * s, head_h = std::round(18 * s), line_h = std::round(16.2 * s);
  const double label_w = 74 * s, gap = 6 * s;
  const double value_x = inner_x + label_w + gap, value_w = inner_x + inner_w - value_x;
  const std::wstring phrase = windows::to_wide(texts.phrase);
  // Turns the measured height into one or two lines. At scale 1 line_h is 16, so the divisor is
  // 14.4: a height of 16 gives 1.1, hence 1, and 32 gives 2.2, hence 2. An empty phrase still
  // keeps one line, and a longer one is cut to two.
  const int phrase_lines =
      std::clamp(static_cast<int>(
                     std::lround(scratch.wrapped_height(fonts.phrase.get(), phrase, int(value_w)) /
                                 std::max(1.0, line_h * 0.9))),
                 1, 2);
  // Must add up to what `row` advances: a 1 px rule, 3 px above and 3 px below the text, and the
  // lines. At scale 1 with one phrase line that is 4 * (7 + 16) = 92, and the locked card is 9 +
  // 18 + 6 + 92 + 7 = 132 high; move mode adds 25. Change both places together.
  const double rows_h = 4 * (1 * s + 6 * s + line_h) + (phrase_lines - 1) * line_h;
  const double card_h = 9 * s + (edit ? drag_h + 6 * s : 0) + head_h + 6 * s + rows_h + 7 * s;
  const OverlayBox card{card_x, card_y, card_w, card_h, 10 * s};
  if (edit) {
    overlay_fill(canvas, card, PALETTE_PANEL, 1.0);
    overlay_border(canvas, card, 1 * s, PALETTE_ACCENT, 1.0, true);
  } else {
    overlay_fill(canvas, card, PALETTE_BG, 0.72);
    overlay_border(canvas, card, 1 * s, PALETTE_ACCENT, 0.35, false);
  }

  if (edit) {
    overlay_fill(canvas, {inner_x, y, inner_w, drag_h, 5 * s}, PALETTE_ACCENT, 1.0);
    scratch.text(canvas, fonts.drag.get(), windows::to_wide(OVERLAY_DRAG_TEXT),
                 overlay_rect(inner_x, y, inner_w, drag_h), DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                 PALETTE_BG);
    y += drag_h + 6 * s;
  }

  // The head: the two badges on the right (mic, then listening), the brand on the left.
  double right = inner_x + inner_w;
  // Lays one badge against `right`, then moves `right` to its left side less a gap, so badges are
  // placed from right to left. The dot's centre goes into the frame, which tells a reader of the
  // pixels where to find its colour.
  const auto badge = [&](const std::string& label, bool on, unsigned off_dot, POINT& dot_at) {
    const std::wstring text = windows::to_wide(label);
    const double text_w = scratch.measure(fonts.flag.get(), text).cx;
    const double dot = 7 * s, pad = 7 * s, between = 4 * s;
    const double badge_w = 2 * s + 2 * pad + dot + between + text_w;
    const OverlayBox pill{right - badge_w, y, badge_w, head_h, head_h / 2};
    overlay_border(canvas, pill, 1 * s, on ? PALETTE_OK : PALETTE_LINE, on ? 0.6 : 1.0, false);
    const double dot_cx = pill.x + 1 * s + pad + dot / 2, dot_cy = y + head_h / 2;
    overlay_dot(canvas, dot_cx, dot_cy, dot / 2, on ? PALETTE_OK : off_dot);
    dot_at = POINT{static_cast<LONG>(dot_cx), static_cast<LONG>(dot_cy)};
    // Two spare pixels of width keep the rounding of the rectangle from cutting the last letter.
    scratch.text(canvas, fonts.flag.get(), text,
                 overlay_rect(dot_cx + dot / 2 + between, y, text_w + 2 * s, head_h),
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE, on ? PALETTE_TEXT : PALETTE_MUTED);
    right = pill.x - 6 * s;
  };
  // Call order is screen order reversed: listening takes the right corner and mic lands to its
  // left. A mic that is off gets the error colour, whereas listening being off is merely muted.
  badge(texts.listening, state.listening, PALETTE_MUTED, frame.listening_dot);
  badge(texts.mic, state.mic, PALETTE_ERR, frame.mic_dot);
  // The brand on the left, where the badges leave it room (a wide font may take it all:
  // the badges matter more).
  const std::wstring brand = windows::to_wide(OVERLAY_BRAND_TEXT);
  const int brand_spacing = static_cast<int>(std::lround(2 * s));
  if (inner_x + scratch.measure(fonts.brand.get(), brand, brand_spacing).cx <= right)
    scratch.text(canvas, fonts.brand.get(), brand,
                 overlay_rect(inner_x, y, right - inner_x, head_h),
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE, PALETTE_ACCENT, brand_spacing);
  y += head_h + 6 * s;

  // The four lines, each under a thin rule: a label in capitals, then its value.
  const auto row = [&](const char* label, const std::wstring& value, HGDIOBJ font, unsigned colour,
                       int lines) {
    overlay_fill(canvas, {inner_x, y, inner_w, 1 * s, 0}, PALETTE_LINE, 0.8);
    y += 1 * s + 3 * s;
    scratch.text(canvas, fonts.label.get(), windows::to_wide(label),
                 overlay_rect(inner_x, y, label_w, line_h), DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                 PALETTE_MUTED);
    // DT_VCENTER works for a single line, so a two-line value starts at the top and wraps;
    // DT_EDITCONTROL leaves out a last line that would show only in part. Either way overlong text
    // ends in an ellipsis.
    const UINT format = lines > 1 ? DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS
                                  : DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    scratch.text(canvas, font, value, overlay_rect(value_x, y, value_w, line_h * lines), format,
                 colour);
    y += line_h * lines + 3 * s;
  };
  row(OVERLAY_LABEL_PHRASE, phrase, fonts.phrase.get(), PALETTE_TEXT, phrase_lines);
  row(OVERLAY_LABEL_COMMAND, windows::to_wide(texts.command), fonts.accent.get(), PALETTE_ACCENT,
      1);
  row(OVERLAY_LABEL_AI, windows::to_wide(texts.ai), fonts.value.get(), PALETTE_TEXT, 1);
  row(OVERLAY_LABEL_ZONE, windows::to_wide(texts.zone), fonts.value.get(), PALETTE_TEXT, 1);

  frame.pixels = std::move(canvas.pixels);
  return frame;
}

using OverlayDpiForWindow = UINT(WINAPI*)(HWND);

// The window's DPI (per monitor where the system tells it), else the screen's.
double overlay_scale(HWND window) {
  // GetDpiForWindow is looked up at run time because older Windows versions lack it, and a direct
  // import would stop the program from loading there. The lookup runs once and its result is kept.
  static const OverlayDpiForWindow dpi_for_window = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<OverlayDpiForWindow>(
                        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                  : nullptr;
  }();
  UINT dpi = 0;
  if (dpi_for_window != nullptr && window != nullptr) dpi = dpi_for_window(window);
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = screen ? static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX)) : 96;
    if (screen) ReleaseDC(nullptr, screen);
  }
  // 96 DPI is scale 1, so 144 gives 1.5. An unknown DPI counts as 1.
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

}  // namespace layered_overlay

using namespace layered_overlay;

// State shared by the window object and its two threads. Both thread functions hold a shared_ptr
// to it, so it outlives the window object if a thread is detached. Fields marked as under the
// mutex are touched by several threads; the drawing and dragging fields belong to the window's
// thread and are used without a lock.
struct LayeredOverlayShared {
  WindowOptions options;
  WindowEvents events;
  std::thread ui_thread;
  std::thread event_thread;
  // Atomic because create() and destroy_impl() read it outside the mutex; 0 until the thread has
  // started running.
  std::atomic<DWORD> ui_thread_id{0};

  mutable std::mutex mutex;
  // One condition serves creation, destruction and the event queue, so waiters test their own
  // condition again after waking, and changes are told with notify_all.
  std::condition_variable changed;
  // Under mutex:
  bool started = false;
  std::string failure;  // not empty: the window could not be made
  // True once the window's thread will serve no more, whether it failed, ended or was given up on;
  // pushes are then ignored and destroy_impl() returns at once.
  bool ui_done = false;
  HWND window = nullptr;
  OverlayViewState state;
  // A redraw message is on its way and has not been handled, so a burst of pushes costs one frame.
  bool redraw_posted = false;
  std::optional<LayeredOverlayFrame> frame;
  // Counts accepted pushes; run_events() compares two readings to see whether a load was answered.
  std::uint64_t pushes = 0;
  std::deque<std::function<void(WebViewWindow&)>> tasks;
  bool load_due = false;
  int load_tells = 0;
  bool events_ended = false;       // the closed event is queued: nothing comes after it
  WebViewWindow* owner = nullptr;  // the window object, while it exists

  // --- the window's thread ---
  double scale = 1.0;
  // Size at 96 DPI, kept unscaled so that a change of monitor recomputes the pixels from it
  // instead of scaling an already rounded value.
  int css_width = 0;
  int css_height = 0;
  // Last position told to the moved handler, or the starting one; it filters out repeats.
  POINT reported{};
  bool dragging = false;
  POINT drag_from{};    // the pointer when the press began, in screen pixels
  POINT drag_window{};  // the window's place then

  bool edit_mode_now() {
    std::lock_guard lock(mutex);
    return state.edit_mode;
  }

  // Where the pointer was when the message being handled was sent.
  static POINT message_point() {
    const DWORD at = GetMessagePos();
    // The halves are signed: a monitor left of the main one gives x = -100 as 65436, which the
    // cast to short turns back. Screen coordinates are needed because the window itself moves
    // during a drag.
    return POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  }
  // Mirrors the WS_EX_TRANSPARENT bit the window has now, so redraw() touches the style just when
  // the mode changes.
  bool click_through = false;
  OverlayFonts fonts;
  OverlayScratch scratch;
  OverlayDib frame_dib;  // the one handed to the window
  std::uint64_t frames = 0;

  // Hands a handler call to the event thread. Once the closed event is queued, later tasks are
  // dropped, which keeps closed the last one.
  void queue(std::function<void(WebViewWindow&)> task) {
    {
      std::lock_guard lock(mutex);
      if (events_ended) return;
      tasks.push_back(std::move(task));
    }
    changed.notify_all();
  }

  // For example 300 at scale 1.5 is 450. At least 1, since a DIB or layered window cannot have an
  // empty side.
  int pixel_width() const {
    return std::clamp(static_cast<int>(std::lround(css_width * scale)), 1, OVERLAY_MAX_SIZE);
  }
  int pixel_height() const {
    return std::clamp(static_cast<int>(std::lround(css_height * scale)), 1, OVERLAY_MAX_SIZE);
  }

  // Draws the state of now and hands it to the window; `at`: where the window goes too.
  bool redraw(HWND target, const POINT* at) {
    OverlayViewState now;
    {
      std::lock_guard lock(mutex);
      // Cleared under the same lock as the copy of the state. A push before this point is in the
      // copy; one after it finds the flag down and posts a new redraw, so none is lost. Drawing
      // then runs unlocked and does not block pushes.
      redraw_posted = false;
      now = state;
    }
    // Click-through follows the mode: locked lets the game have the clicks.
    const bool through = !now.edit_mode;
    if (through != click_through) {
      LONG_PTR style = GetWindowLongPtrW(target, GWL_EXSTYLE);
      style = through ? (style | WS_EX_TRANSPARENT) : (style & ~LONG_PTR(WS_EX_TRANSPARENT));
      SetWindowLongPtrW(target, GWL_EXSTYLE, style);
      click_through = through;
    }
    const int width = pixel_width(), height = pixel_height();
    LayeredOverlayFrame drawn = render_overlay(now, scale, width, height, fonts, scratch);
    // On this or a later failure `frame` keeps the last picture that was really shown.
    if (!frame_dib.ensure(width, height)) return false;
    std::memcpy(frame_dib.bits, drawn.pixels.data(), drawn.pixels.size() * sizeof(std::uint32_t));
    GdiFlush();
    POINT source{0, 0};
    SIZE size{width, height};
    // AC_SRC_ALPHA takes the alpha of each pixel and expects premultiplied colours, which is what
    // overlay_blend() produces; 255 adds no further fading.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    // This call also resizes the window to `size`, so a resize needs no separate step. A null `at`
    // leaves the window where it is.
    const BOOL shown = UpdateLayeredWindow(target, screen, const_cast<POINT*>(at), &size,
                                           frame_dib.dc, &source, 0, &blend, ULW_ALPHA);
    if (screen) ReleaseDC(nullptr, screen);
    if (!shown) return false;
    // What the window was given, read back from the DIB it was given in.
    drawn.pixels.assign(frame_dib.bits, frame_dib.bits + drawn.pixels.size());
    drawn.number = ++frames;
    std::lock_guard lock(mutex);
    frame = std::move(drawn);
    return true;
  }

  // Called for position changes from whatever source. The coordinates are copied into the task, so
  // the handler gets the place of this move even if the window has moved on since.
  void report_position(HWND target) {
    RECT rect{};
    if (!GetWindowRect(target, &rect)) return;
    if (rect.left == reported.x && rect.top == reported.y) return;
    reported = POINT{rect.left, rect.top};
    const int x = rect.left, y = rect.top;
    if (events.moved) queue([this, x, y](WebViewWindow& window) { events.moved(window, x, y); });
  }

  static LRESULT CALLBACK window_procedure(HWND target, UINT message, WPARAM w, LPARAM l) {
    // CreateWindowExW passes the shared state here, and later messages find it in the window's
    // user data. Messages that arrive before this one see a null pointer and get the default
    // handling.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      SetWindowLongPtrW(target, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<LayeredOverlayShared*>(GetWindowLongPtrW(target, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(target, message, w, l);
    switch (message) {
      case WM_SETCURSOR:
        if (LOWORD(l) == HTCLIENT && self->edit_mode_now()) {
          SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
          return TRUE;
        }
        return DefWindowProcW(target, message, w, l);
      case WM_LBUTTONDOWN:
        // In move mode the whole window is a handle: the pointer carries it until released.
        if (self->edit_mode_now()) {
          RECT rect{};
          GetWindowRect(target, &rect);
          self->drag_from = self->message_point();
          self->drag_window = POINT{rect.left, rect.top};
          self->dragging = true;
          // Capture keeps the moves and the release coming here even when a fast pointer leaves
          // the window.
          SetCapture(target);
        }
        return 0;
      case WM_MOUSEMOVE:
        if (self->dragging) {
          const POINT now = self->message_point();
          // Computed from where the press began, not step by step, so errors cannot add up.
          // Pressed at (500, 300) with the window at (100, 50), a pointer now at (520, 290) puts
          // it at (120, 40).
          SetWindowPos(target, nullptr, self->drag_window.x + now.x - self->drag_from.x,
                       self->drag_window.y + now.y - self->drag_from.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
      case WM_LBUTTONUP:
        // Releasing the capture sends WM_CAPTURECHANGED, which is where `dragging` ends; losing
        // the capture to another window ends the drag the same way.
        if (self->dragging) ReleaseCapture();
        return 0;
      case WM_CAPTURECHANGED:
        self->dragging = false;
        return 0;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;  // the game keeps the focus
      case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(l);
        if ((pos->flags & SWP_NOMOVE) == 0) self->report_position(target);
        return DefWindowProcW(target, message, w, l);
      }
      case WM_DPICHANGED: {
        // Windows suggests a rectangle for the new DPI. Its corner is used, but the size comes
        // from the unscaled size times the new scale.
        self->scale = std::max(1, static_cast<int>(HIWORD(w))) / 96.0;
        const auto* suggested = reinterpret_cast<const RECT*>(l);
        POINT at{suggested->left, suggested->top};
        self->redraw(target, &at);
        return 0;
      }
      case OVERLAY_REDRAW_MESSAGE:
        self->redraw(target, nullptr);
        return 0;
      case OVERLAY_RESIZE_MESSAGE:
        self->css_width = std::clamp(static_cast<int>(w), 1, OVERLAY_MAX_SIZE);
        self->css_height = std::clamp(static_cast<int>(l), 1, OVERLAY_MAX_SIZE);
        self->redraw(target, nullptr);
        return 0;
      case OVERLAY_DRAG_MESSAGE:
        // Pretending a press on a title bar starts the system's own move loop, which lasts until
        // the button is released. The capture has to be given up first, or that loop would not get
        // the mouse.
        ReleaseCapture();
        SendMessageW(target, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return 0;
      case OVERLAY_DESTROY_MESSAGE:
      case WM_CLOSE:
        // No close control; a close asked by the system ends the overlay as destroy() does.
        DestroyWindow(target);
        return 0;
      case WM_DESTROY:
        // Ends the message loop in serve(), which then publishes the end of the window.
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(target, message, w, l);
    }
  }

  // The static makes the registration happen once per process, however many overlays are opened;
  // the first result stands for all later ones.
  static bool register_class() {
    static const bool registered = windows::register_window_class(
        OVERLAY_WINDOW_CLASS, window_procedure, LoadCursorW(nullptr, IDC_ARROW));
    return registered;
  }

  // Ends the wait in create(), which takes a non-empty `failure` as its sign to throw. `ui_done`
  // is set with it because no message loop will follow.
  void fail(std::string reason) {
    {
      std::lock_guard lock(mutex);
      failure = std::move(reason);
      started = true;
      ui_done = true;
    }
    changed.notify_all();
  }

  // Body of the window's thread: makes the window, shows the first frame, reports success, then
  // pumps messages until WM_QUIT.
  void serve() {
    ui_thread_id = GetCurrentThreadId();
    if (!register_class()) return fail("classe de fenêtre refusée par Windows");
    css_width = std::clamp(options.width, 1, OVERLAY_MAX_SIZE);
    css_height = std::clamp(options.height, 1, OVERLAY_MAX_SIZE);
    scale = overlay_scale(nullptr);
    POINT at{};
    // A position counts when both coordinates are given; otherwise the window is centred in the
    // work area.
    if (options.x && options.y) {
      at = POINT{*options.x, *options.y};
    } else {
      // Starts as the whole screen, which remains in use if the work area cannot be read. With a
      // work area 1920 wide and a window of 300, x is (1920 - 300) / 2 = 810.
      RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      at = POINT{work.left + (work.right - work.left - pixel_width()) / 2,
                 work.top + (work.bottom - work.top - pixel_height()) / 2};
    }
    // Has to agree with the style given below, and with the edit mode create() derived from the
    // same option, so that the first redraw finds nothing to change.
    click_through = options.transparent;
    const DWORD ex_style = WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE |
                           (click_through ? WS_EX_TRANSPARENT : 0);
    HWND made = CreateWindowExW(
        ex_style, OVERLAY_WINDOW_CLASS, windows::to_wide(options.title).c_str(), WS_POPUP, at.x,
        at.y, pixel_width(), pixel_height(), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (made == nullptr)
      return fail("CreateWindowExW a échoué (" + std::to_string(GetLastError()) + ")");
    // The monitor it landed on may have another scale than the screen's.
    scale = overlay_scale(made);
    // Set before the first redraw, so that placing the window is not reported as a move.
    reported = at;
    // A layered window shows nothing until it has been given a picture, so the first frame comes
    // before ShowWindow.
    if (!redraw(made, &at)) {
      DestroyWindow(made);
      return fail("UpdateLayeredWindow a échoué (" + std::to_string(GetLastError()) + ")");
    }
    RECT placed{};
    if (GetWindowRect(made, &placed)) reported = POINT{placed.left, placed.top};
    if (!options.hidden) ShowWindow(made, SW_SHOWNOACTIVATE);
    {
      std::lock_guard lock(mutex);
      window = made;
      started = true;
      // No loaded handler means no load to tell. The event thread, started by create() after this,
      // picks the flag up.
      load_due = static_cast<bool>(events.loaded);
      load_tells = OVERLAY_LOAD_TELLS;
    }
    changed.notify_all();

    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    {
      std::lock_guard lock(mutex);
      // These changes share one lock: nobody can see the window gone without the closed event
      // queued, and no task can slip in behind that event.
      window = nullptr;
      ui_done = true;
      load_due = false;
      if (events.closed) tasks.push_back([this](WebViewWindow& owner) { events.closed(owner); });
      events_ended = true;
    }
    changed.notify_all();
    // A memory DC made without a reference DC belongs to its thread, so both are released here
    // before the thread ends.
    frame_dib.release();
    scratch.release();
  }

  // --- the events' thread ---

  void run_events() {
    std::unique_lock lock(mutex);
    std::optional<OverlaySteadyClock::time_point> check_at;
    std::uint64_t pushes_then = 0;
    // The owner becomes null when a handler destroys the window object; nothing may be called with
    // it after that.
    while (owner != nullptr) {
      if (load_due) {
        load_due = false;
        --load_tells;
        pushes_then = pushes;
        check_at = OverlaySteadyClock::now() + OVERLAY_LOAD_ANSWER_WAIT;
        WebViewWindow* target = owner;
        lock.unlock();
        events.loaded(*target);
        lock.lock();
        continue;
      }
      if (!tasks.empty()) {
        std::function<void(WebViewWindow&)> task = std::move(tasks.front());
        tasks.pop_front();
        WebViewWindow* target = owner;
        lock.unlock();
        task(*target);
        lock.lock();
        continue;
      }
      // The wait for an answer is over. If no push was accepted meanwhile, tells remain and the
      // window lives, the load is told again on the next turn; otherwise checking stops.
      if (check_at && OverlaySteadyClock::now() >= *check_at) {
        check_at.reset();
        if (pushes == pushes_then && load_tells > 0 && !ui_done) load_due = true;
        continue;
      }
      // Reached with an empty queue, so the closed handler has already run when the thread
      // returns.
      if (events_ended) return;
      if (check_at)
        changed.wait_until(lock, *check_at);
      else
        changed.wait(lock);
    }
  }
};

LayeredOverlayWindow::LayeredOverlayWindow(std::shared_ptr<LayeredOverlayShared> shared)
    : shared_(std::move(shared)) {}

std::shared_ptr<LayeredOverlayWindow> LayeredOverlayWindow::create(const WindowOptions& options,
                                                                   WindowEvents events) {
  auto shared = std::make_shared<LayeredOverlayShared>();
  shared->options = options;
  shared->events = std::move(events);
  shared->state.edit_mode = !options.transparent;
  auto window = std::make_shared<LayeredOverlayWindow>(shared);
  // Set before any thread exists, so it needs no lock here.
  shared->owner = window.get();
  shared->ui_thread = std::thread([shared] { shared->serve(); });
  std::string failure;
  bool answered = true;
  {
    std::unique_lock lock(shared->mutex);
    answered = shared->changed.wait_for(lock, OVERLAY_START_WAIT, [&] { return shared->started; });
    if (!answered) {
      // A thread that never answers is left behind, asked to end whenever it can; nothing
      // waits for it again (the window object's end sees it as ended).
      shared->ui_done = true;
      failure = "la fenêtre ne répond pas";
    } else {
      failure = shared->failure;
    }
  }
  // The throw below also destroys `window`. Its destructor finds `ui_done` set and no thread left
  // to join, so it does not block.
  if (!failure.empty()) {
    if (answered) {
      shared->ui_thread.join();
    } else {
      // The thread may be stuck before its loop; a WM_QUIT already in its queue ends that loop as
      // soon as it starts.
      if (const DWORD id = shared->ui_thread_id.load()) PostThreadMessageW(id, WM_QUIT, 0, 0);
      shared->ui_thread.detach();
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->owner = nullptr;
    }
    throw std::runtime_error("fenêtre de l'overlay impossible : " + failure);
  }
  // Started after success, so no handler runs for a window whose creation failed. Events queued in
  // the meantime wait in `tasks`.
  shared->event_thread = std::thread([shared] { shared->run_events(); });
  return window;
}

// Ends the window first, then its threads: the event thread stops once the window's thread has
// queued the closed event. A thread cannot join itself, so one that runs this destructor is
// detached instead.
LayeredOverlayWindow::~LayeredOverlayWindow() {
  destroy_impl();
  if (shared_->ui_thread.joinable()) {
    if (shared_->ui_thread.get_id() == std::this_thread::get_id())
      shared_->ui_thread.detach();
    else
      shared_->ui_thread.join();
  }
  if (shared_->event_thread.joinable()) {
    if (shared_->event_thread.get_id() == std::this_thread::get_id()) {
      // Destroyed by one of its own handlers (the closed one drops the last holder): the
      // thread runs nothing more and ends once the handler returns.
      {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
      }
      shared_->event_thread.detach();
    } else {
      shared_->event_thread.join();  // the closed event runs first, with this window alive
    }
  }
  std::lock_guard lock(shared_->mutex);
  shared_->owner = nullptr;
}

// Null once the window has ended. The lock covers the reading, not later use: the window may close
// right after.
HWND LayeredOverlayWindow::handle() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->window;
}

// Returns a copy, so the caller can examine the pixels while newer frames are drawn.
std::optional<LayeredOverlayFrame> LayeredOverlayWindow::last_frame() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->frame;
}

// No script is run: apply_overlay_push() is given the text and the state, and a push it turns down
// neither counts as an answer to a load nor causes a redraw.
void LayeredOverlayWindow::evaluate_js_impl(std::string_view script) {
  HWND target = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->ui_done || !apply_overlay_push(script, shared_->state)) return;
    ++shared_->pushes;
    if (shared_->redraw_posted) return;  // the frame to come shows this push too
    shared_->redraw_posted = true;
    target = shared_->window;
  }
  if (target != nullptr) PostMessageW(target, OVERLAY_REDRAW_MESSAGE, 0, 0);
}

std::optional<std::vector<std::string>> LayeredOverlayWindow::create_file_dialog_impl(
    const DialogRequest&) {
  throw std::runtime_error("l'overlay n'ouvre pas de boîte de dialogue");
}

void LayeredOverlayWindow::show_impl() {
  // The asynchronous call does not make the caller wait for the window's thread, and showing
  // without activation leaves the focus where it is.
  if (HWND target = handle()) ShowWindowAsync(target, SW_SHOWNOACTIVATE);
}

void LayeredOverlayWindow::hide_impl() {
  if (HWND target = handle()) ShowWindowAsync(target, SW_HIDE);
}

void LayeredOverlayWindow::resize_impl(int width, int height) {
  HWND target = handle();
  if (target == nullptr) throw std::runtime_error("la fenêtre est fermée");
  // The size is meant at 96 DPI and is scaled by the window's thread, which also applies the upper
  // limit. The call returns before the new size is visible.
  PostMessageW(target, OVERLAY_RESIZE_MESSAGE, static_cast<WPARAM>(std::max(width, 1)),
               static_cast<LPARAM>(std::max(height, 1)));
}

void LayeredOverlayWindow::move_impl(int x, int y) {
  HWND target = handle();
  if (target == nullptr) throw std::runtime_error("la fenêtre est fermée");
  // Position in screen pixels, not scaled. SWP_ASYNCWINDOWPOS hands the request to the window's
  // thread, so success means it was accepted; the move then reaches the moved handler like any
  // other.
  if (!SetWindowPos(target, nullptr, x, y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS))
    throw std::runtime_error("SetWindowPos a échoué");
}

// Returns once the window's loop has ended, which may be before the closed handler has run.
// Further calls find `ui_done` set and do nothing.
void LayeredOverlayWindow::destroy_impl() {
  HWND target = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->ui_done) return;
    target = shared_->window;
  }
  // On the window's own thread waiting would never end, since that thread is the one to set
  // `ui_done`; it destroys the window directly and leaves the rest to the loop.
  if (GetCurrentThreadId() == shared_->ui_thread_id.load()) {
    if (target != nullptr) DestroyWindow(target);
    return;
  }
  if (target != nullptr) PostMessageW(target, OVERLAY_DESTROY_MESSAGE, 0, 0);
  std::unique_lock lock(shared_->mutex);
  // Also right if the window closes by itself before the message is handled, since serve() sets
  // the flag whatever ended the loop.
  shared_->changed.wait(lock, [this] { return shared_->ui_done; });
}

// Gives real window pixels: a width of 300 set through resize_impl() reads as 450 at scale 1.5.
// Empty once the window is closed.
std::optional<WindowGeometry> LayeredOverlayWindow::geometry_impl() {
  HWND target = handle();
  RECT rect{};
  if (target == nullptr || !GetWindowRect(target, &rect)) return std::nullopt;
  return WindowGeometry{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Refused outside move mode. The request is posted because the capture and the move loop belong to
// the window's thread, so this returns before the drag begins.
void LayeredOverlayWindow::start_native_drag_impl() {
  HWND target = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->state.edit_mode)
      throw std::runtime_error("l'overlay est verrouillé : il laisse passer les clics");
    target = shared_->window;
  }
  if (target == nullptr) throw std::runtime_error("la fenêtre est fermée");
  PostMessageW(target, OVERLAY_DRAG_MESSAGE, 0, 0);
}

std::shared_ptr<WebViewWindow> make_layered_overlay_window(const WindowOptions& options,
                                                           WindowEvents events) {
  return LayeredOverlayWindow::create(options, std::move(events));
}

}  // namespace quorix
