#pragma once
// Icons and RGBA images at the GDI boundary: an icon handle made from an image (with its
// alpha), and the image of an icon handle.
#include <windows.h>

#include <memory>
#include <optional>
#include <type_traits>

#include "platform/desktop.h"

namespace quorix {

struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// The icon of an image of a valid size (1 to ImageLayer::MAX_ICON_SIZE square or not, with
// width * height * 4 bytes); null otherwise or when GDI refuses.
UniqueIcon icon_from_image(const RgbaImage& image);

// The pixels of an icon, not premultiplied; an icon without alpha (an old one) takes its
// transparency from its mask. Nothing when GDI cannot read it.
std::optional<RgbaImage> image_from_icon(HICON icon);

}  // namespace quorix
