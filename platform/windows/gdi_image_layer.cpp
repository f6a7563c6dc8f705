/*
 * Loads icon files as pixels and draws the program's icon, an outlined polygon with a dot, with
 * smooth edges. Loading goes through an icon handle and image_from_icon. Drawing renders both
 * shapes on a black bitmap four times larger per side, then averages each 4 by 4 block into one
 * pixel: red gives the outline's coverage, green the dot's. The requested colours come in only at
 * that last step, so the GDI pass deals with shapes alone.
 */
#include "platform/windows/gdi_image_layer.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "platform/windows/gdi_icon.h"

namespace quorix {
namespace {

constexpr int ICON_SUPERSAMPLING = 4;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using UniqueGdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiObjectDeleter>;

struct MemoryDcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using UniqueMemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

// Turns a length or coordinate of the drawing into whole pixels of the large bitmap, to the
// nearest quarter of a final pixel: 1.3 becomes 5.2, then 5.
int icon_scaled(double value) {
  return static_cast<int>(std::lround(value * ICON_SUPERSAMPLING));
}

// Mixes one colour channel of two layers and divides by the resulting alpha, as the image holds
// straight alpha. With 255 at alpha 0.5 over 0 at alpha 1, the result is 127.5, rounded to 128. A
// fully transparent result returns 0, which avoids dividing by zero.
std::uint8_t blend_channel(double over, double over_alpha, double under, double under_alpha,
                           double out_alpha) {
  if (out_alpha <= 0.0) return 0;
  const double value = (over * over_alpha + under * under_alpha * (1.0 - over_alpha)) / out_alpha;
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

}  // namespace

std::optional<RgbaImage> GdiImageLayer::load_impl(const std::filesystem::path& file) {
  // The file's largest image at its own size (LR_DEFAULTSIZE would ask for the system's).
  HANDLE loaded = LoadImageW(nullptr, file.wstring().c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
  if (loaded == nullptr) return std::nullopt;
  UniqueIcon icon(static_cast<HICON>(loaded));
  return image_from_icon(icon.get());
}

RgbaImage GdiImageLayer::draw_impl(const IconDrawing& drawing) {
  // The size is checked before it is multiplied by four and used to allocate the bitmap.
  if (drawing.size <= 0 || drawing.size > MAX_ICON_SIZE)
    throw std::invalid_argument("icon size out of range");
  const int size = drawing.size;
  const int big = size * ICON_SUPERSAMPLING;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = big;
  info.bmiHeader.biHeight = -big;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  if (!dc) throw std::runtime_error("no device context");
  UniqueGdiObject bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) throw std::runtime_error("no bitmap");
  // The former bitmap is kept to be selected again at the end, because GDI does not delete a
  // bitmap still selected into a device context.
  HGDIOBJ previous_bitmap = SelectObject(dc.get(), bitmap.get());
  // Black means no coverage in either channel, so whatever the shapes leave untouched ends up
  // transparent.
  std::memset(bits, 0, static_cast<std::size_t>(big) * big * 4);

  // The outline in the red channel: a geometric pen, so that its width is the drawing's.
  if (drawing.outline.size() >= 2 && drawing.outline_width > 0.0) {
    LOGBRUSH brush{BS_SOLID, RGB(255, 0, 0), 0};
    UniqueGdiObject pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_JOIN_MITER | PS_ENDCAP_FLAT,
                                     static_cast<DWORD>(icon_scaled(drawing.outline_width)), &brush,
                                     0, nullptr));
    if (!pen) throw std::runtime_error("no pen");
    std::vector<POINT> corners;
    for (const auto& [x, y] : drawing.outline) corners.push_back({icon_scaled(x), icon_scaled(y)});
    HGDIOBJ previous_pen = SelectObject(dc.get(), pen.get());
    // The null brush keeps Polygon from filling the inside; only the contour counts as outline.
    // Polygon also closes the shape from the last corner to the first.
    HGDIOBJ previous_brush = SelectObject(dc.get(), GetStockObject(NULL_BRUSH));
    Polygon(dc.get(), corners.data(), static_cast<int>(corners.size()));
    // The old objects go back before the block ends, since the pen is deleted there and must no
    // longer be selected.
    SelectObject(dc.get(), previous_brush);
    SelectObject(dc.get(), previous_pen);
  }
  // The dot in the green channel.
  if (drawing.dot_radius > 0.0) {
    UniqueGdiObject fill(CreateSolidBrush(RGB(0, 255, 0)));
    if (!fill) throw std::runtime_error("no brush");
    HGDIOBJ previous_pen = SelectObject(dc.get(), GetStockObject(NULL_PEN));
    HGDIOBJ previous_brush = SelectObject(dc.get(), fill.get());
    const auto [cx, cy] = drawing.dot_centre;
    const double r = drawing.dot_radius;
    // Without a pen, Ellipse leaves out the box's right and bottom edges: one pixel more.
    Ellipse(dc.get(), icon_scaled(cx - r), icon_scaled(cy - r), icon_scaled(cx + r) + 1,
            icon_scaled(cy + r) + 1);
    SelectObject(dc.get(), previous_brush);
    SelectObject(dc.get(), previous_pen);
  }
  // GDI may queue drawing calls, so they are flushed before the bitmap's memory is read directly.
  GdiFlush();
  SelectObject(dc.get(), previous_bitmap);

  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  RgbaImage image;
  image.width = image.height = size;
  image.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
  // The sum of a fully covered block: 16 samples of 255 make 4080. With 8 samples lit, 2040 / 4080
  // gives a coverage of 0.5.
  const double samples = ICON_SUPERSAMPLING * ICON_SUPERSAMPLING * 255.0;
  const RgbaColour line = drawing.outline_colour;
  const RgbaColour dot = drawing.dot_colour;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double line_cover = 0.0, dot_cover = 0.0;
      for (int sy = 0; sy < ICON_SUPERSAMPLING; ++sy) {
        // Index of the first pixel in the sample row. For size 16 the large side is 64, so y = 1
        // and sy = 2 give row 6, starting at pixel 384.
        const std::size_t row = static_cast<std::size_t>(y * ICON_SUPERSAMPLING + sy) * big;
        for (int sx = 0; sx < ICON_SUPERSAMPLING; ++sx) {
          const std::uint8_t* p = pixels + (row + x * ICON_SUPERSAMPLING + sx) * 4;
          line_cover += p[2];  // red, stored as blue-green-red
          dot_cover += p[1];
        }
      }
      // The dot lies over the outline.
      const double under = line_cover / samples * (line.a / 255.0);
      const double over = dot_cover / samples * (dot.a / 255.0);
      // The outline adds only what the dot lets through: 0.5 over 0.5 gives 0.75.
      const double alpha = over + under * (1.0 - over);
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out[0] = blend_channel(dot.r, over, line.r, under, alpha);
      out[1] = blend_channel(dot.g, over, line.g, under, alpha);
      out[2] = blend_channel(dot.b, over, line.b, under, alpha);
      out[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0));
    }
  }
  return image;
}

}  // namespace quorix
