/*
 * Converts between RgbaImage pixels and icon handles through 32-bit top-down bitmaps, swapping red
 * and blue on the way because GDI stores blue first. icon_from_image fills a colour bitmap, adds a
 * mask and lets Windows build the icon from both. image_from_icon goes the other way, reading
 * colour and mask and choosing which of them supplies the transparency. Both directions share the
 * same bitmap header and size limit, and release their GDI objects through owning pointers on
 * every return.
 */
#include "platform/windows/gdi_icon.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace quorix {
namespace {

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

BITMAPINFO top_down_32bit(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top, as RgbaImage holds them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The range checks come before the product, so a negative or huge side never reaches it. A 16 by
// 16 image must hold exactly 1024 bytes.
bool valid_image(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 && image.width <= ImageLayer::MAX_ICON_SIZE &&
         image.height <= ImageLayer::MAX_ICON_SIZE &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

}  // namespace

UniqueIcon icon_from_image(const RgbaImage& image) {
  if (!valid_image(image)) return nullptr;
  BITMAPINFO info = top_down_32bit(image.width, image.height);
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  // The pixel memory at `bits` belongs to this bitmap and goes with it. Rows of 32-bit pixels need
  // no padding, so one running index covers the whole image.
  UniqueBitmap colour(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!colour || bits == nullptr) return nullptr;
  // An icon's 32-bit colour bitmap holds blue, green, red and straight (not premultiplied)
  // alpha.
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    out[i * 4 + 0] = image.rgba[i * 4 + 2];
    out[i * 4 + 1] = image.rgba[i * 4 + 1];
    out[i * 4 + 2] = image.rgba[i * 4 + 0];
    out[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  GdiFlush();
  // The mask is ignored where the colour bitmap has alpha, but CreateIconIndirect wants one.
  UniqueBitmap mask(CreateBitmap(image.width, image.height, 1, 1, nullptr));
  if (!mask) return nullptr;
  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask.get();
  icon_info.hbmColor = colour.get();
  return UniqueIcon(CreateIconIndirect(&icon_info));  // copies both bitmaps
}

std::optional<RgbaImage> image_from_icon(HICON icon) {
  ICONINFO icon_info{};
  if (icon == nullptr || !GetIconInfo(icon, &icon_info)) return std::nullopt;
  // GetIconInfo hands over copies of the bitmaps that the caller must delete, so both are owned
  // before any early return. A monochrome icon has no colour bitmap, and its pointer stays null.
  UniqueBitmap colour(icon_info.hbmColor);
  UniqueBitmap mask(icon_info.hbmMask);
  BITMAP shape{};
  HBITMAP measured = colour ? colour.get() : mask.get();
  if (measured == nullptr || GetObjectW(measured, sizeof shape, &shape) == 0) return std::nullopt;
  const int width = shape.bmWidth;
  // A monochrome icon's mask holds the AND mask above the XOR image.
  const int height = colour ? shape.bmHeight : shape.bmHeight / 2;
  if (width <= 0 || height <= 0 || width > ImageLayer::MAX_ICON_SIZE ||
      height > ImageLayer::MAX_ICON_SIZE || !mask)
    return std::nullopt;

  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> bgra(pixels * 4, 0);
  std::vector<std::uint8_t> and_mask(pixels * 4, 0);
  HDC screen = GetDC(nullptr);
  BITMAPINFO info = top_down_32bit(width, height);
  bool read = true;
  if (colour) {
    read = GetDIBits(screen, colour.get(), 0, height, bgra.data(), &info, DIB_RGB_COLORS) == height;
  }
  // Asking for 32 bits expands each mask bit to a whole pixel, black for 0 and white for 1, so
  // testing one byte of it is enough later. A monochrome 32 by 32 icon has a mask 64 rows high,
  // and all of them are read.
  BITMAPINFO mask_info = top_down_32bit(width, colour ? height : height * 2);
  std::vector<std::uint8_t> mask_rows(pixels * 4 * (colour ? 1 : 2), 0);
  read = read && GetDIBits(screen, mask.get(), 0, colour ? height : height * 2, mask_rows.data(),
                           &mask_info, DIB_RGB_COLORS) != 0;
  ReleaseDC(nullptr, screen);
  if (!read) return std::nullopt;
  // The first half of the rows is the AND mask. For a monochrome icon the second half supplies the
  // colours: at 32 by 32, the copy starts at byte 4096.
  std::memcpy(and_mask.data(), mask_rows.data(), pixels * 4);
  if (!colour) std::memcpy(bgra.data(), mask_rows.data() + pixels * 4, pixels * 4);

  // One non-zero alpha byte is enough to trust the alpha of the whole icon. Bitmaps without alpha
  // read back as zero there, and taking that literally would make the entire icon invisible.
  bool has_alpha = false;
  for (std::size_t i = 0; i < pixels && !has_alpha; ++i) has_alpha = bgra[i * 4 + 3] != 0;
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    image.rgba[i * 4 + 0] = bgra[i * 4 + 2];
    image.rgba[i * 4 + 1] = bgra[i * 4 + 1];
    image.rgba[i * 4 + 2] = bgra[i * 4 + 0];
    // Without alpha, a set bit of the AND mask is a transparent pixel.
    image.rgba[i * 4 + 3] = has_alpha ? bgra[i * 4 + 3] : (and_mask[i * 4] != 0 ? 0 : 255);
  }
  return image;
}

}  // namespace quorix
