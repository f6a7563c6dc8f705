/*
 * Keeps the devices, errors, requests and streams in one State behind one mutex, which the capture
 * shares with the streams it hands out. A stream is made by open_input_impl, started by start_impl
 * and ended by close_impl; feed and break_stream act on the newest one that is started, not closed
 * and not failed. Every change that a wait depends on notifies `changed`, and the waits test their
 * condition again under the lock.
 */
#include "platform/test/audio/fake_audio_capture.h"

#include <chrono>
#include <utility>

namespace quorix {

// Held by shared_ptr from the capture and from each FakeStream, so a stream that outlives the
// capture can still lock the mutex and mark itself closed.
struct FakeAudioCapture::State {
  struct Stream {
    AudioBlockCallback on_block;
    bool started = false;
    bool closed = false;
    std::optional<std::string> failure;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<AudioDeviceInfo> devices;
  std::optional<AudioDeviceInfo> default_input;
  std::optional<std::string> devices_error, default_error, open_error;
  std::vector<AudioStreamRequest> requests;
  std::vector<std::shared_ptr<Stream>> streams;

  // Searches from the newest stream back, so if an older one is still started, the newer gets the
  // blocks. The caller must hold the mutex, here and in open_locked.
  std::shared_ptr<Stream> started_locked() {
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
      const auto& s = *it;
      if (s->started && !s->closed && !s->failure) return s;
    }
    return nullptr;
  }
  // A stopped or failed stream counts until it is closed: of three streams, one closed and one
  // failed, 2 are open.
  int open_locked() const {
    int n = 0;
    for (const auto& s : streams) n += s->closed ? 0 : 1;
    return n;
  }
};

namespace {

class FakeStream final : public AudioInputStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioCapture::State> state,
             std::shared_ptr<FakeAudioCapture::State::Stream> stream)
      : state_(std::move(state)), stream_(std::move(stream)) {}
  // Closing here, not in the base class, matters: a base destructor could no longer reach this
  // class's close_impl.
  ~FakeStream() override { close(); }

 protected:
  void start_impl() override {
    std::lock_guard lock(state_->mutex);
    if (stream_->closed) throw AudioError("flux fermé");
    stream_->started = true;
    state_->changed.notify_all();
  }
  void stop_impl() override {
    std::lock_guard lock(state_->mutex);
    stream_->started = false;
    state_->changed.notify_all();
  }
  // Waits for the mutex that feed holds during a callback, so once this returns no callback is
  // running and no later block reaches the stream.
  void close_impl() override {
    std::lock_guard lock(state_->mutex);
    stream_->started = false;
    stream_->closed = true;
    state_->changed.notify_all();
  }
  bool active_impl() const override {
    std::lock_guard lock(state_->mutex);
    // A failure leaves `started` set, so it is tested too; starting the stream again does not make
    // it active.
    return stream_->started && !stream_->closed && !stream_->failure;
  }
  std::optional<std::string> failure_impl() const override {
    std::lock_guard lock(state_->mutex);
    return stream_->failure;
  }

 private:
  std::shared_ptr<FakeAudioCapture::State> state_;
  std::shared_ptr<FakeAudioCapture::State::Stream> stream_;
};

}  // namespace

FakeAudioCapture::FakeAudioCapture() : state_(std::make_shared<State>()) {}

FakeAudioCapture::~FakeAudioCapture() = default;

void FakeAudioCapture::set_devices(std::vector<AudioDeviceInfo> devices) {
  std::lock_guard lock(state_->mutex);
  state_->devices = std::move(devices);
}

void FakeAudioCapture::set_default_input(std::optional<AudioDeviceInfo> device) {
  std::lock_guard lock(state_->mutex);
  state_->default_input = std::move(device);
}

void FakeAudioCapture::fail_devices(std::optional<std::string> text) {
  std::lock_guard lock(state_->mutex);
  state_->devices_error = std::move(text);
}

void FakeAudioCapture::fail_default_input(std::optional<std::string> text) {
  std::lock_guard lock(state_->mutex);
  state_->default_error = std::move(text);
}

void FakeAudioCapture::fail_open(std::optional<std::string> text) {
  std::lock_guard lock(state_->mutex);
  state_->open_error = std::move(text);
}

bool FakeAudioCapture::feed(std::string_view block) {
  // The lock is held through the callback, as a real stream's close waits for its callback.
  std::lock_guard lock(state_->mutex);
  auto stream = state_->started_locked();
  if (!stream) return false;
  // The callback must not call anything that locks this mutex, such as the stream's stop or close:
  // it is not recursive and this thread holds it.
  stream->on_block(block);
  return true;
}

bool FakeAudioCapture::wait_for_started_stream(double timeout_s) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeout_s),
                                  [this] { return state_->started_locked() != nullptr; });
}

// Counts every successful open so far; closing a stream does not lower the number.
bool FakeAudioCapture::wait_for_opened(std::size_t count, double timeout_s) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeout_s),
                                  [&] { return state_->requests.size() >= count; });
}

// True at once if no stream was ever opened, so wait for the opening first where one is expected.
bool FakeAudioCapture::wait_for_all_closed(double timeout_s) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeout_s),
                                  [this] { return state_->open_locked() == 0; });
}

void FakeAudioCapture::break_stream(const std::string& failure) {
  std::lock_guard lock(state_->mutex);
  if (auto stream = state_->started_locked()) stream->failure = failure;
  state_->changed.notify_all();
}

std::vector<AudioStreamRequest> FakeAudioCapture::opened_requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int FakeAudioCapture::open_streams() const {
  std::lock_guard lock(state_->mutex);
  return state_->open_locked();
}

std::vector<AudioDeviceInfo> FakeAudioCapture::devices_impl() {
  std::lock_guard lock(state_->mutex);
  if (state_->devices_error) throw AudioError(*state_->devices_error);
  return state_->devices;
}

std::optional<AudioDeviceInfo> FakeAudioCapture::default_input_device_impl() {
  std::lock_guard lock(state_->mutex);
  if (state_->default_error) throw AudioError(*state_->default_error);
  return state_->default_input;
}

std::unique_ptr<AudioInputStream> FakeAudioCapture::open_input_impl(
    const AudioStreamRequest& request, AudioBlockCallback on_block) {
  std::lock_guard lock(state_->mutex);
  // Thrown before the request is recorded, so a failed open appears in neither opened_requests nor
  // wait_for_opened.
  if (state_->open_error) throw AudioError(*state_->open_error);
  state_->requests.push_back(request);
  auto stream = std::make_shared<State::Stream>();
  stream->on_block = std::move(on_block);
  state_->streams.push_back(stream);
  state_->changed.notify_all();
  return std::make_unique<FakeStream>(state_, stream);
}

}  // namespace quorix
