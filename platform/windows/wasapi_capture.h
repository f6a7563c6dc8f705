#pragma once
// Microphone capture through WASAPI in shared mode: the active capture endpoints, listed by
// their friendly names, and event-driven streams of 16-bit blocks.
//
// The stream asks the audio engine for the requested format itself (16 kHz mono 16-bit, with
// the engine's converter enabled); a device or a system that refuses is captured in its own
// mix format and converted here (PcmConverter). Either way the blocks are the ones the Linux
// backend delivers: frames_per_block frames each, on the stream's own capture thread.
//
// Threads: every stream has one capture thread, which owns that stream's COM objects from
// open to close (a multithreaded apartment of its own); the calling thread only sends it
// commands. The device list uses a multithreaded apartment on the calling thread for the call.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio_capture.h"

namespace quorix {

class WasapiCapture final : public AudioCapture {
 public:
  struct Options {
    // Skip the engine's own conversion and always take the mix format: the path that systems
    // without the converter take, made reachable for the tests.
    bool force_mix_format = false;
  };

  WasapiCapture();
  explicit WasapiCapture(Options options);
  ~WasapiCapture() override;
  WasapiCapture(const WasapiCapture&) = delete;
  WasapiCapture& operator=(const WasapiCapture&) = delete;

  // Packets that the engine reported as discontinuous (audio dropped before we read it), over
  // every stream of this object.
  std::uint64_t input_overflows() const noexcept;
  // The format the last opened stream captures in, and who converts it, for the diagnosis.
  std::string last_stream_format() const;

  struct Shared;

 protected:
  std::vector<AudioDeviceInfo> devices_impl() override;
  std::optional<AudioDeviceInfo> default_input_device_impl() override;
  std::unique_ptr<AudioInputStream> open_input_impl(const AudioStreamRequest& request,
                                                    AudioBlockCallback on_block) override;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorix
