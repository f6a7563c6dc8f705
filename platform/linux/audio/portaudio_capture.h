#pragma once
// Microphone capture through PortAudio (its ALSA host interface, which reaches PulseAudio or
// PipeWire through ALSA's "pulse" and "default" devices).
//
// PortAudio lists the devices once per initialisation, so a microphone plugged in later would
// stay invisible: the device list is read afresh (PortAudio re-initialised) whenever no stream
// is open. Every PortAudio call of this object is serialised, as the library does not promise
// thread safety; the block callback runs on PortAudio's capture thread, outside that lock.
#include <cstdint>
#include <memory>

#include "platform/audio_capture.h"

namespace quorix {

class PortAudioCapture final : public AudioCapture {
 public:
  // Initialises PortAudio; when it cannot, every later call throws AudioError with the reason.
  PortAudioCapture();
  // An open stream keeps the library initialised until it is closed.
  ~PortAudioCapture() override;
  PortAudioCapture(const PortAudioCapture&) = delete;
  PortAudioCapture& operator=(const PortAudioCapture&) = delete;

  // How many times, over every stream of this object, the host reported captured audio that
  // was dropped before it could be delivered (an input overflow). The listening loop does not
  // look at it; it tells a test or a diagnosis whether the microphone's stream was complete.
  std::uint64_t input_overflows() const noexcept;

  struct Library;

 protected:
  std::vector<AudioDeviceInfo> devices_impl() override;
  std::optional<AudioDeviceInfo> default_input_device_impl() override;
  std::unique_ptr<AudioInputStream> open_input_impl(const AudioStreamRequest& request,
                                                    AudioBlockCallback on_block) override;

 private:
  std::shared_ptr<Library> library_;
};

}  // namespace quorix
