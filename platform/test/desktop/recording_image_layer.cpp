/*
 * Keeps the answers a test has set and a log of requests behind one mutex; both overrides log the
 * request first and then answer, and the getters hand out copies of the logs.
 */
#include "platform/test/desktop/recording_image_layer.h"

namespace quorix {

void RecordingImageLayer::set_file_image(const std::filesystem::path& file, RgbaImage image) {
  std::lock_guard lock(mutex_);
  files_[file] = std::move(image);
}

void RecordingImageLayer::set_drawn_image(RgbaImage image) {
  std::lock_guard lock(mutex_);
  drawn_ = std::move(image);
}

std::vector<IconDrawing> RecordingImageLayer::drawings() const {
  std::lock_guard lock(mutex_);
  return drawings_;
}

std::vector<std::filesystem::path> RecordingImageLayer::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

std::optional<RgbaImage> RecordingImageLayer::load_impl(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  // Logged before the lookup, so a path without an image still shows in loads().
  loads_.push_back(file);
  auto found = files_.find(file);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

RgbaImage RecordingImageLayer::draw_impl(const IconDrawing& drawing) {
  std::lock_guard lock(mutex_);
  drawings_.push_back(drawing);
  if (drawn_) return *drawn_;
  RgbaImage image;
  // A size of zero or less gives an empty image; size 16 gives 16 * 16 * 4 = 1024 zero bytes.
  image.width = image.height = drawing.size > 0 ? drawing.size : 0;
  image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
  return image;
}

}  // namespace quorix
