#pragma once
// A capture that passes every call to a real one and shows each block its streams deliver to
// `tap_block` first, before the caller's callback gates, gains or queues it. Tests and
// benchmarks of the real microphone path derive from it to keep, count or stamp the raw blocks.
//
// Threads: `tap_block` runs on the stream's thread; `tap_open` on the thread that opens.
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio_capture.h"

namespace quorix {

class TappedCapture : public AudioCapture {
 public:
  // `real` must outlive this object and the streams it opens.
  explicit TappedCapture(AudioCapture& real) : real_(real) {}

 protected:
  // Before each stream is opened.
  virtual void tap_open() {}
  // Each block, before the caller's callback sees it.
  virtual void tap_block(std::string_view block) = 0;

  std::vector<AudioDeviceInfo> devices_impl() override { return real_.devices(); }
  std::optional<AudioDeviceInfo> default_input_device_impl() override {
    return real_.default_input_device();
  }
  std::unique_ptr<AudioInputStream> open_input_impl(const AudioStreamRequest& request,
                                                    AudioBlockCallback on_block) final {
    tap_open();
    return real_.open_input(request,
                            [this, on_block = std::move(on_block)](std::string_view block) {
                              tap_block(block);
                              on_block(block);
                            });
  }

 private:
  AudioCapture& real_;
};

}  // namespace quorix
