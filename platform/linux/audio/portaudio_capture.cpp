#include "platform/linux/audio/portaudio_capture.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "platform/platform_texts.h"

namespace quorix {

namespace {

// ALSA reports every card it probes and cannot open on the standard error stream, which
// PortAudio's enumeration triggers dozens of times; the failures that matter reach us as
// PortAudio errors anyway.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// Likewise the JACK client library, which PortAudio asks for a server on every start and which
// reports each failed connection (no JACK server is the usual case) on the standard error
// stream. It comes with PortAudio and is looked up where it is, without depending on it.
void quiet_jack(const char*) {}

void quiet_jack_messages() {
  using SetFunction = void (*)(void (*)(const char*));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<SetFunction>(dlsym(RTLD_DEFAULT, name))) set(&quiet_jack);
  }
}

std::string pa_error_text(PaError error) {
  std::string text = Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    if (const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        info && info->errorText && info->errorText[0] != '\0') {
      text += " (" + std::string(info->errorText) + ")";
    }
  }
  return text;
}

}  // namespace

struct PortAudioCapture::Library {
  std::mutex mutex;  // every Pa_* call but the ones PortAudio makes on its own thread
  bool initialized = false;
  std::string init_error;
  int open_streams = 0;
  // Counted on the capture threads, which never take `mutex`: an atomic of its own.
  std::atomic<std::uint64_t> input_overflows{0};

  Library() {
    snd_lib_error_set_handler(&quiet_alsa_errors);
    quiet_jack_messages();
    initialize_locked();
  }
  ~Library() {
    if (initialized) Pa_Terminate();
  }

  void initialize_locked() {
    PaError error = Pa_Initialize();
    initialized = error == paNoError;
    init_error = initialized ? std::string() : pa_error_text(error);
  }
  void require_locked() {
    if (!initialized) initialize_locked();
    if (!initialized) {
      throw AudioError("La bibliothèque audio n'a pas pu démarrer : " + init_error);
    }
  }
  // A fresh device list when no stream would be cut by it.
  void refresh_locked() {
    if (initialized && open_streams == 0) {
      Pa_Terminate();
      initialized = false;
    }
    require_locked();
  }
  AudioDeviceInfo info_locked(PaDeviceIndex index) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) throw AudioError("Périphérique audio " + std::to_string(index) + " introuvable");
    AudioDeviceInfo out;
    out.index = index;
    out.name = info->name ? info->name : "";
    out.max_input_channels = info->maxInputChannels;
    return out;
  }
};

namespace {

class PortAudioStream final : public AudioInputStream {
 public:
  PortAudioStream(std::shared_ptr<PortAudioCapture::Library> library, AudioBlockCallback on_block,
                  int channels)
      : library_(std::move(library)), on_block_(std::move(on_block)), channels_(channels) {}
  ~PortAudioStream() override { close(); }

  // Opens the stream; called once, under the library's lock.
  void open_locked(const PaStreamParameters& input, double rate, unsigned long frames) {
    PaError error = Pa_OpenStream(&stream_, &input, nullptr, rate, frames, paNoFlag,
                                  &PortAudioStream::callback, this);
    if (error != paNoError) {
      stream_ = nullptr;
      throw AudioError("Impossible d'ouvrir le flux audio : " + pa_error_text(error));
    }
    ++library_->open_streams;
  }

 protected:
  void start_impl() override {
    std::lock_guard lock(library_->mutex);
    if (!stream_) throw AudioError("Le flux audio est fermé");
    PaError error = Pa_StartStream(stream_);
    if (error != paNoError) {
      throw AudioError("Impossible de démarrer le flux audio : " + pa_error_text(error));
    }
    started_ = true;
  }
  void stop_impl() override {
    std::lock_guard lock(library_->mutex);
    if (!stream_ || !started_) return;
    started_ = false;
    PaError error = Pa_StopStream(stream_);
    if (error != paNoError) {
      throw AudioError("Impossible d'arrêter le flux audio : " + pa_error_text(error));
    }
  }
  void close_impl() override {
    std::lock_guard lock(library_->mutex);
    if (!stream_) return;
    // Closing waits for a callback in progress; none runs afterwards.
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    started_ = false;
    --library_->open_streams;
  }
  bool active_impl() const override {
    std::lock_guard lock(library_->mutex);
    return stream_ && started_ && !callback_failed_.load() && Pa_IsStreamActive(stream_) == 1;
  }
  std::optional<std::string> failure_impl() const override {
    std::lock_guard lock(library_->mutex);
    if (callback_failed_.load()) {
      std::lock_guard failure_lock(failure_mutex_);
      return failure_;
    }
    if (!stream_ || !started_) return std::nullopt;
    PaError active = Pa_IsStreamActive(stream_);
    if (active == 1) return std::nullopt;
    if (active < 0) return "Le flux audio s'est interrompu : " + pa_error_text(active);
    return std::string(AUDIO_STREAM_INTERRUPTED_TEXT);
  }

 private:
  static int callback(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    // Audio the host had to drop before this block: the block itself is whole, so it is still
    // delivered; the count lets a caller see that the stream was not.
    if (flags & paInputOverflow) self->library_->input_overflows.fetch_add(1);
    const std::size_t bytes = frames * static_cast<std::size_t>(self->channels_) * 2;
    try {
      if (input) {
        self->on_block_(std::string_view(static_cast<const char*>(input), bytes));
      } else {
        // A block the host could not fill still counts: the recogniser hears silence.
        self->on_block_(std::string(bytes, '\0'));
      }
      return paContinue;
    } catch (const std::exception& e) {
      self->fail(e.what());
    } catch (...) {
      self->fail("erreur inconnue dans le traitement audio");
    }
    return paAbort;
  }
  void fail(std::string text) {
    {
      std::lock_guard lock(failure_mutex_);
      failure_ = std::move(text);
    }
    callback_failed_ = true;
  }

  std::shared_ptr<PortAudioCapture::Library> library_;
  AudioBlockCallback on_block_;
  int channels_ = 1;
  PaStream* stream_ = nullptr;  // under the library's lock
  bool started_ = false;        // under the library's lock
  std::atomic<bool> callback_failed_{false};
  mutable std::mutex failure_mutex_;
  std::optional<std::string> failure_;
};

}  // namespace

PortAudioCapture::PortAudioCapture() : library_(std::make_shared<Library>()) {}

PortAudioCapture::~PortAudioCapture() = default;

std::uint64_t PortAudioCapture::input_overflows() const noexcept {
  return library_->input_overflows.load();
}

std::vector<AudioDeviceInfo> PortAudioCapture::devices_impl() {
  std::lock_guard lock(library_->mutex);
  library_->refresh_locked();
  PaDeviceIndex count = Pa_GetDeviceCount();
  if (count < 0) {
    throw AudioError("Impossible de lister les périphériques audio : " + pa_error_text(count));
  }
  std::vector<AudioDeviceInfo> devices;
  devices.reserve(static_cast<std::size_t>(count));
  for (PaDeviceIndex i = 0; i < count; ++i) devices.push_back(library_->info_locked(i));
  return devices;
}

std::optional<AudioDeviceInfo> PortAudioCapture::default_input_device_impl() {
  std::lock_guard lock(library_->mutex);
  library_->require_locked();
  PaDeviceIndex index = Pa_GetDefaultInputDevice();
  if (index == paNoDevice) return std::nullopt;
  if (index < 0) throw AudioError(pa_error_text(index));
  return library_->info_locked(index);
}

std::unique_ptr<AudioInputStream> PortAudioCapture::open_input_impl(
    const AudioStreamRequest& request, AudioBlockCallback on_block) {
  std::lock_guard lock(library_->mutex);
  library_->require_locked();
  PaDeviceIndex device = paNoDevice;
  if (request.device) {
    if (*request.device < 0 || *request.device >= Pa_GetDeviceCount()) {
      throw AudioError("Périphérique audio " + std::to_string(*request.device) + " introuvable");
    }
    device = *request.device;
  } else {
    device = Pa_GetDefaultInputDevice();
    if (device == paNoDevice) throw AudioError("Aucun périphérique d'entrée audio disponible");
  }
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (!info) throw AudioError("Périphérique audio " + std::to_string(device) + " introuvable");
  PaStreamParameters input{};
  input.device = device;
  input.channelCount = request.channels;
  input.sampleFormat = paInt16;
  // The host buffer must hold at least two blocks, so that one block is being filled while
  // the previous one is handed over; a shorter buffer overflows whenever the hand-over lags.
  // Some hosts widen a short suggestion themselves, others take it as it is.
  const double block_s =
      static_cast<double>(request.frames_per_block) / std::max(1, request.sample_rate_hz);
  input.suggestedLatency = std::max(info->defaultHighInputLatency, 2.0 * block_s);
  input.hostApiSpecificStreamInfo = nullptr;
  auto stream = std::make_unique<PortAudioStream>(library_, std::move(on_block), request.channels);
  stream->open_locked(input, request.sample_rate_hz,
                      static_cast<unsigned long>(request.frames_per_block));
  return stream;
}

}  // namespace quorix
