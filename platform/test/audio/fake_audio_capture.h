#pragma once
// Audio capture for tests: a device list set by the test, and streams into which the test
// feeds blocks itself, on its own thread, standing for the audio library's capture thread.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_capture.h"

namespace quorix {

class FakeAudioCapture final : public AudioCapture {
 public:
  FakeAudioCapture();
  ~FakeAudioCapture() override;

  void set_devices(std::vector<AudioDeviceInfo> devices);
  void set_default_input(std::optional<AudioDeviceInfo> device);
  // The next calls of devices() / default_input_device() / open_input() throw AudioError(text);
  // nothing restores them.
  void fail_devices(std::optional<std::string> text);
  void fail_default_input(std::optional<std::string> text);
  void fail_open(std::optional<std::string> text);

  // Delivers a block to the started stream; false when none is started.
  bool feed(std::string_view block);
  // Waits (at most `timeout_s`) until a stream is started.
  bool wait_for_started_stream(double timeout_s);
  // Waits (at most `timeout_s`) until `count` streams have been opened in all.
  bool wait_for_opened(std::size_t count, double timeout_s);
  // Waits (at most `timeout_s`) until no stream is open any more.
  bool wait_for_all_closed(double timeout_s);
  // The started stream stops by itself with this failure, as an unplugged device does.
  void break_stream(const std::string& failure);

  std::vector<AudioStreamRequest> opened_requests() const;
  int open_streams() const;

  struct State;

 protected:
  std::vector<AudioDeviceInfo> devices_impl() override;
  std::optional<AudioDeviceInfo> default_input_device_impl() override;
  std::unique_ptr<AudioInputStream> open_input_impl(const AudioStreamRequest& request,
                                                    AudioBlockCallback on_block) override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorix
