#pragma once
// Microphone capture: the input devices and raw, callback-driven input streams.
//
// Blocks are delivered as little-endian 16-bit signed samples, 2 bytes per frame, on the audio
// library's own capture thread. The callback must not wait: it computes, queues and returns.
//
// Thread safety: one AudioCapture may be used by several threads at once (the listen thread,
// the mic monitor and the device list of the page). An AudioInputStream belongs to the thread
// that opened it.
//
// Failures are AudioError exceptions whose what() is a text fit for the activity log.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AudioDeviceInfo {
  int index = 0;  // position in the library's whole device list
  std::string name;
  int max_input_channels = 0;
};

struct AudioStreamRequest {
  std::optional<int> device;  // an index of devices(); nothing: the system's default input
  int sample_rate_hz = 16000;
  int channels = 1;
  int frames_per_block = 8000;
};

// Called once per captured block with its bytes (frames_per_block * channels * 2 of them).
using AudioBlockCallback = std::function<void(std::string_view pcm16le)>;

// An open input stream. Destroying it stops and closes it; the callback is never called after
// stop() or close() has returned.
class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;

  void start();  // throws AudioError
  void stop();   // throws AudioError
  void close() noexcept;
  // True while the stream delivers blocks: started, neither stopped nor closed nor broken.
  bool active() const noexcept;
  // Why the stream stopped by itself (a device unplugged, a callback that threw), if it did.
  std::optional<std::string> failure() const;

 protected:
  virtual void start_impl() = 0;
  virtual void stop_impl() = 0;
  virtual void close_impl() = 0;
  virtual bool active_impl() const = 0;
  virtual std::optional<std::string> failure_impl() const = 0;
};

class AudioCapture {
 public:
  virtual ~AudioCapture() = default;

  // Every device of every host interface, in the library's order. Throws AudioError.
  std::vector<AudioDeviceInfo> devices();
  // The system's default input device; nothing when there is none. Throws AudioError.
  std::optional<AudioDeviceInfo> default_input_device();
  // Opens (but does not start) a 16-bit input stream. Throws AudioError.
  std::unique_ptr<AudioInputStream> open_input(const AudioStreamRequest& request,
                                               AudioBlockCallback on_block);

 protected:
  virtual std::vector<AudioDeviceInfo> devices_impl() = 0;
  virtual std::optional<AudioDeviceInfo> default_input_device_impl() = 0;
  virtual std::unique_ptr<AudioInputStream> open_input_impl(const AudioStreamRequest& request,
                                                            AudioBlockCallback on_block) = 0;
};

}  // namespace quorix
