#pragma once
// The image layer on Linux: icons drawn with cairo, image files read with gdk-pixbuf.
#include "platform/desktop.h"

namespace quorix {

class CairoImageLayer final : public ImageLayer {
 protected:
  std::optional<RgbaImage> load_impl(const std::filesystem::path& file) override;
  RgbaImage draw_impl(const IconDrawing& drawing) override;
};

}  // namespace quorix
