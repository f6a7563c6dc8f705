/*
 * Non-virtual front of the audio classes: each public method hands over to a virtual *_impl
 * method. Checks that hold for every implementation sit here, namely the validation in
 * open_input() and the exception barriers of close() and active(); the others pass results and
 * exceptions through.
 */
#include "platform/audio_capture.h"
#include "platform/platform_texts.h"

#include <utility>

namespace quorix {

void AudioInputStream::start() {
  start_impl();
}

void AudioInputStream::stop() {
  stop_impl();
}

void AudioInputStream::close() noexcept {
  try {
    close_impl();
  } catch (...) {
    // A stream that cannot be closed cleanly is gone all the same.
  }
}

bool AudioInputStream::active() const noexcept {
  try {
    return active_impl();
  } catch (...) {
    // A state that cannot be read counts as not active, as no exception may leave a noexcept
    // function.
    return false;
  }
}

std::optional<std::string> AudioInputStream::failure() const {
  return failure_impl();
}

std::vector<AudioDeviceInfo> AudioCapture::devices() {
  return devices_impl();
}

std::optional<AudioDeviceInfo> AudioCapture::default_input_device() {
  return default_input_device_impl();
}

std::unique_ptr<AudioInputStream> AudioCapture::open_input(const AudioStreamRequest& request,
                                                           AudioBlockCallback on_block) {
  if (request.sample_rate_hz <= 0 || request.channels <= 0 || request.frames_per_block <= 0) {
    throw AudioError(AUDIO_STREAM_PARAMETERS_INVALID_TEXT);
  }
  if (!on_block) throw AudioError(AUDIO_STREAM_WITHOUT_SINK_TEXT);
  // The callback is moved away here, so the test for an empty one has to come first.
  auto stream = open_input_impl(request, std::move(on_block));
  if (!stream) throw AudioError(AUDIO_STREAM_NOT_OPENED_TEXT);
  return stream;
}

}  // namespace quorix
