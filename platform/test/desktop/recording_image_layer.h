#pragma once
// An image layer for tests: records what it is asked to draw and load, answers a load from
// the images the test gave for each path, and draws a plain image of the asked size.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop.h"

namespace quorix {

class RecordingImageLayer final : public ImageLayer {
 public:
  // A load of this path then gives this image; any other path gives nothing.
  void set_file_image(const std::filesystem::path& file, RgbaImage image);
  // What draw() answers from now on; by default a fully transparent square of the asked size.
  void set_drawn_image(RgbaImage image);

  std::vector<IconDrawing> drawings() const;
  std::vector<std::filesystem::path> loads() const;

 protected:
  std::optional<RgbaImage> load_impl(const std::filesystem::path& file) override;
  RgbaImage draw_impl(const IconDrawing& drawing) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, RgbaImage> files_;
  std::optional<RgbaImage> drawn_;
  std::vector<IconDrawing> drawings_;
  std::vector<std::filesystem::path> loads_;
};

}  // namespace quorix
