#pragma once
// The image layer on Windows: .ico files through LoadImageW, and the drawn icon through GDI.
// GDI draws without smoothing or alpha, so the drawing is made four times larger in plain
// white on black, one shape per colour channel, and each shape's coverage, averaged back down,
// becomes its alpha.
#include <filesystem>
#include <optional>

#include "platform/desktop.h"

namespace quorix {

class GdiImageLayer final : public ImageLayer {
 protected:
  std::optional<RgbaImage> load_impl(const std::filesystem::path& file) override;
  RgbaImage draw_impl(const IconDrawing& drawing) override;
};

}  // namespace quorix
