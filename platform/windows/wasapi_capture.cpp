/*
 * Lists the active capture endpoints through WASAPI and records from one of them in shared mode. A
 * device index is resolved to an endpoint id through the last list handed out, and a stream opened
 * on that id gets a thread of its own, which creates, uses and releases the stream's audio
 * objects. The caller's start, stop and close pass through a single command slot and block until
 * that thread answers. Packets become samples of two bytes, gather in pending_ and go to the
 * callback on the capture thread in blocks of a fixed size.
 */
#include "platform/windows/wasapi_capture.h"

// clang-format off
#include <initguid.h>
#include <windows.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmreg.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/pcm_converter.h"
#include "platform/windows/basics/wide_text.h"
#include "platform/windows/com_scope.h"

namespace quorix {

namespace {

// A COM interface pointer released at the end of its scope.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For calls that return an interface through an out parameter. The pointer already held is
  // released first, since the call overwrites it without releasing it.
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Memory that COM hands over and the caller frees.
template <class T>
struct CoTaskPtr {
  T* p = nullptr;
  ~CoTaskPtr() { CoTaskMemFree(p); }
};

// The calling thread in the multithreaded apartment for the object's life. A thread that is
// already in a single-threaded one (a window's thread) stays there: the audio objects work
// from either.
class ComApartment : public windows::ComScope {
 public:
  ComApartment() : ComScope(COINIT_MULTITHREADED) {}
};

// Turns a failure code into text for the player, keeping the code beside it: E_ACCESSDENIED ends
// in "(0x80070005)". Codes without a sentence here take the system's text, or the bare code when
// there is none.
std::string hr_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  switch (hr) {
    case AUDCLNT_E_DEVICE_INVALIDATED:
      return std::string("le micro a été débranché ou désactivé (") + code + ")";
    case AUDCLNT_E_DEVICE_IN_USE:
      return std::string("le micro est pris en mode exclusif par un autre programme (") + code +
             ")";
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
      return std::string("le service audio de Windows ne fonctionne pas (") + code + ")";
    case E_ACCESSDENIED:
      return std::string(
                 "l'accès au micro est refusé (paramètres de confidentialité de Windows) (") +
             code + ")";
    default:
      break;
  }
  std::string text = windows::error_text(static_cast<unsigned long>(hr));
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

[[noreturn]] void fail_hr(const std::string& what, HRESULT hr) {
  throw AudioError(what + " : " + hr_text(hr));
}

// The calling thread must already have entered a COM apartment, so callers declare a ComApartment
// first.
ComRef<IMMDeviceEnumerator> make_enumerator() {
  ComRef<IMMDeviceEnumerator> enumerator;
  HRESULT hr =
      CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                       reinterpret_cast<void**>(enumerator.put()));
  if (FAILED(hr)) fail_hr("Le système audio de Windows est injoignable", hr);
  return enumerator;
}

// Empty when the endpoint gives no id. The returned string is a copy, made before CoTaskPtr frees
// the original.
std::wstring device_id(IMMDevice* device) {
  CoTaskPtr<wchar_t> id;
  if (FAILED(device->GetId(&id.p)) || !id.p) return {};
  return id.p;
}

// Empty when the name cannot be read; enumerate then shows the endpoint id instead. The text is
// copied out before PropVariantClear frees it.
std::string friendly_name(IMMDevice* device) {
  ComRef<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) return {};
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string name;
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR &&
      value.pwszVal) {
    name = windows::to_utf8(value.pwszVal);
  }
  PropVariantClear(&value);
  return name;
}

// The outcome is left in hr and the client is null on failure, so each caller decides whether that
// is an error: mix_channels falls back to one channel, initialize throws.
ComRef<IAudioClient> activate_client(IMMDevice* device, HRESULT& hr) {
  ComRef<IAudioClient> client;
  hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                        reinterpret_cast<void**>(client.put()));
  return client;
}

int mix_channels(IMMDevice* device) {
  HRESULT hr = S_OK;
  auto client = activate_client(device, hr);
  if (FAILED(hr) || !client) return 1;
  CoTaskPtr<WAVEFORMATEX> mix;
  if (FAILED(client->GetMixFormat(&mix.p)) || !mix.p) return 1;
  return std::max<int>(1, mix.p->nChannels);
}

// The sub-format of an extensible format that stands for a plain format tag: the tag in the
// first field of the wave formats' common GUID, {tag-0000-0010-8000-00AA00389B71}.
bool is_tag_subformat(const GUID& g, WORD tag) {
  static const unsigned char tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  return g.Data1 == tag && g.Data2 == 0x0000 && g.Data3 == 0x0010 &&
         std::equal(std::begin(tail), std::end(tail), std::begin(g.Data4));
}

// The converter's view of a mix format; false for one it cannot read.
bool source_format(const WAVEFORMATEX& wf, PcmFormat& out) {
  out.channels = wf.nChannels;
  out.sample_rate_hz = static_cast<int>(wf.nSamplesPerSec);
  // The size of a sample's container, not its count of valid bits: a block of 8 bytes over 2
  // channels gives 4, even if only 24 bits are used. Zero channels give 0, which the checks below
  // refuse.
  out.bytes_per_sample = wf.nChannels ? wf.nBlockAlign / wf.nChannels : 0;
  bool is_float = wf.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  bool is_pcm = wf.wFormatTag == WAVE_FORMAT_PCM;
  // The extensible structure adds 22 bytes after the plain one. With a smaller cbSize the cast
  // would read past the end, so such a format keeps both flags false and is refused.
  if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wf.cbSize >= 22) {
    const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wf);
    is_float = is_tag_subformat(ext.SubFormat, WAVE_FORMAT_IEEE_FLOAT);
    is_pcm = is_tag_subformat(ext.SubFormat, WAVE_FORMAT_PCM);
  }
  if (is_float) {
    out.kind = PcmSampleKind::float32;
    return out.bytes_per_sample == 4;
  }
  if (!is_pcm) return false;
  // By the wave format's convention, 8-bit PCM is unsigned and wider PCM is signed.
  out.kind = out.bytes_per_sample == 1 ? PcmSampleKind::unsigned8 : PcmSampleKind::signed_int;
  return out.bytes_per_sample >= 1 && out.bytes_per_sample <= 4;
}

std::string describe(const PcmFormat& f) {
  const char* kind = f.kind == PcmSampleKind::float32 ? "flottant" : "entier";
  return std::to_string(f.sample_rate_hz) + " Hz, " + std::to_string(f.channels) + " voie(s), " +
         kind + " " + std::to_string(f.bytes_per_sample * 8) + " bits";
}

}  // namespace

// State common to the capture object and its streams. Each stream holds a shared_ptr to it, so a
// stream that outlives the capture object can still count overflows and record its format.
struct WasapiCapture::Shared {
  // A device of the last list: its endpoint id, and what the player is shown.
  struct Listed {
    std::wstring id;
    AudioDeviceInfo info;
  };

  // Set once by the constructor, before a stream can exist, and only read afterwards, which is why
  // it needs no lock.
  Options options;
  std::atomic<std::uint64_t> input_overflows{0};
  std::mutex mutex;
  std::vector<Listed> listing;  // under mutex: the last device list handed out
  std::string last_format;      // under mutex

  // Every active capture endpoint, in the system's order.
  std::vector<Listed> enumerate() {
    // Declared before the interface pointers so that it is destroyed after them: they must be
    // released while the apartment still exists.
    ComApartment com;
    auto enumerator = make_enumerator();
    ComRef<IMMDeviceCollection> collection;
    HRESULT hr = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put());
    if (FAILED(hr)) fail_hr("Impossible de lister les micros", hr);
    UINT count = 0;
    collection->GetCount(&count);
    std::vector<Listed> out;
    for (UINT i = 0; i < count; ++i) {
      ComRef<IMMDevice> device;
      if (FAILED(collection->Item(i, device.put()))) continue;
      Listed entry;
      entry.id = device_id(device.get());
      if (entry.id.empty()) continue;
      // The position in the returned list, not the system's: if the second of three endpoints is
      // skipped, the third gets index 1. open_input_impl relies on this to index the listing
      // directly.
      entry.info.index = static_cast<int>(out.size());
      entry.info.name = friendly_name(device.get());
      if (entry.info.name.empty()) entry.info.name = windows::to_utf8(entry.id);
      entry.info.max_input_channels = mix_channels(device.get());
      out.push_back(std::move(entry));
    }
    return out;
  }

  std::optional<std::wstring> default_id() {
    ComApartment com;
    auto enumerator = make_enumerator();
    ComRef<IMMDevice> device;
    HRESULT hr = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.put());
    // Having no default microphone is a normal answer, not a failure; other errors throw.
    if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND) || hr == E_NOTFOUND) return std::nullopt;
    if (FAILED(hr)) fail_hr("Impossible de trouver le micro par défaut", hr);
    std::wstring id = device_id(device.get());
    if (id.empty()) return std::nullopt;
    return id;
  }
};

namespace {

// One recording stream. The public calls run on the caller's threads and reach the audio objects
// only through commands to the capture thread; the fields they share with it are guarded by
// mutex_. The callback runs on the capture thread, so it must not start, stop or close its own
// stream: it would wait for an answer that only its own thread can give.
class WasapiStream final : public AudioInputStream {
 public:
  WasapiStream(std::shared_ptr<WasapiCapture::Shared> shared, std::wstring id,
               const AudioStreamRequest& request, AudioBlockCallback on_block)
      : shared_(std::move(shared)),
        id_(std::move(id)),
        request_(request),
        on_block_(std::move(on_block)),
        block_bytes_(static_cast<std::size_t>(request.frames_per_block) *
                     static_cast<std::size_t>(request.channels) * 2) {}
  // Closing joins the thread; destroying a std::thread that is still joinable would end the
  // program.
  ~WasapiStream() override { close(); }
  WasapiStream(const WasapiStream&) = delete;
  WasapiStream& operator=(const WasapiStream&) = delete;

  // Starts the capture thread and waits until it has the device ready. Throws AudioError.
  void open() {
    // An auto-reset event: a signal sent while the capture thread is busy stays set until its next
    // wait, so the wake is not lost.
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake_) throw AudioError("Impossible d'ouvrir le flux audio : " + hr_text(E_FAIL));
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return opened_; });
    // On failure run() ends by itself after reporting, so the thread is only joined, not sent a
    // close. The destructor closes wake_ later.
    if (!open_error_.empty()) {
      lock.unlock();
      thread_.join();
      throw AudioError(open_error_);
    }
  }

 protected:
  void start_impl() override { send(Command::start); }
  void stop_impl() override { send(Command::stop); }
  void close_impl() override {
    // The thread must be joined before wake_ is closed, since it waits on that handle. A second
    // call finds neither a thread nor a handle and does nothing.
    if (thread_.joinable()) {
      send(Command::close);
      thread_.join();
    }
    if (wake_) {
      CloseHandle(wake_);
      wake_ = nullptr;
    }
  }
  bool active_impl() const override {
    std::lock_guard lock(mutex_);
    return running_ && !failure_;
  }
  std::optional<std::string> failure_impl() const override {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  enum class Command { none, start, stop, close };

  // Hands a command to the capture thread and waits until it has carried it out.
  void send(Command command) {
    std::unique_lock lock(mutex_);
    // After a close, stop and close have nothing left to do and return quietly, whereas start must
    // tell the caller that no audio will come.
    if (!thread_.joinable() || closed_) {
      if (command == Command::start) throw AudioError("Le flux audio est fermé");
      return;
    }
    // The command is stored before the event is set, so the woken thread finds it. The slot going
    // back to none is the acknowledgement, and an error left by the capture thread is thrown here,
    // on the caller's thread.
    command_ = command;
    command_error_.clear();
    SetEvent(wake_);
    cv_.wait(lock, [this] { return command_ == Command::none; });
    if (!command_error_.empty()) throw AudioError(command_error_);
  }
  // Only reads the slot. The command stays pending, and its sender blocked, until finish_command
  // clears it; run() depends on this to read again the command that made capture() return.
  Command take_command() {
    std::lock_guard lock(mutex_);
    return command_;
  }
  // Frees the waiting sender, with an error for it to throw if one is given. Acknowledging a close
  // also marks the stream closed, so later commands no longer wait for a thread that is ending.
  void finish_command(std::string error = {}) {
    std::lock_guard lock(mutex_);
    if (command_ == Command::close) closed_ = true;
    command_ = Command::none;
    command_error_ = std::move(error);
    cv_.notify_all();
  }
  void set_running(bool running) {
    std::lock_guard lock(mutex_);
    running_ = running;
  }
  // Keeps the first reason, since a later one is often only its consequence. run() clears it at
  // the next start.
  void fail(std::string text) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(text);
    running_ = false;
  }
  void opened(std::string error) {
    std::lock_guard lock(mutex_);
    opened_ = true;
    open_error_ = std::move(error);
    cv_.notify_all();
  }

  // The capture thread: the device from open to close, commands in between.
  void run() {
    // Outlives the device objects used here: both ways out of run() call release() first, so the
    // members are not left for another thread to release after this apartment is gone.
    ComApartment com;
    HANDLE buffer_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    try {
      if (!buffer_event) fail_hr("Impossible d'ouvrir le flux audio", E_FAIL);
      initialize(buffer_event);
    } catch (const std::exception& e) {
      // Nothing may leave this thread: the opener gets the reason instead.
      release();
      if (buffer_event) CloseHandle(buffer_event);
      opened(dynamic_cast<const AudioError*>(&e)
                 ? std::string(e.what())
                 : std::string("Impossible d'ouvrir le flux audio : ") + e.what());
      return;
    }
    // From here open() returns to its caller. The device is ready but idle until a start arrives.
    opened({});
    for (;;) {
      WaitForSingleObject(wake_, INFINITE);
      const Command command = take_command();
      if (command == Command::close) break;
      if (command == Command::stop) {
        finish_command();
        continue;
      }
      // A wake without a pending command is ignored.
      if (command != Command::start) continue;
      {
        std::lock_guard lock(mutex_);
        failure_.reset();
      }
      HRESULT hr = client_->Start();
      if (FAILED(hr)) {
        finish_command("Impossible de démarrer le flux audio : " + hr_text(hr));
        continue;
      }
      // Set before the acknowledgement, so that a caller returning from start() does not find the
      // stream still marked as not running.
      set_running(true);
      finish_command();
      capture(buffer_event);
      // Reset drops the audio still queued in the client and is refused while the stream runs, so
      // Stop comes first. Clearing pending_ does the same for a partial block, which would
      // otherwise open the next recording.
      client_->Stop();
      client_->Reset();
      set_running(false);
      pending_.clear();
      // capture() left its command unanswered. Stop is acknowledged only now, so when stop()
      // returns the device is halted and no further block will be delivered. Close is answered
      // after the release below.
      if (take_command() == Command::close) break;
      if (take_command() == Command::stop) finish_command();
    }
    release();
    CloseHandle(buffer_event);
    finish_command();
  }

  // Captures until a command arrives or the stream breaks.
  void capture(HANDLE buffer_event) {
    // When both handles are signalled the wait reports the lower index, so a command goes ahead of
    // waiting audio.
    const HANDLE handles[2] = {wake_, buffer_event};
    bool broken = false;
    for (;;) {
      // The two-second limit also leads to drain(): a device that no longer signals its event is
      // still queried, and its error is noticed.
      DWORD woke = WaitForMultipleObjects(2, handles, FALSE, 2000);
      if (woke == WAIT_OBJECT_0) {
        // A command; start again is a no-op while capturing.
        const Command command = take_command();
        if (command == Command::stop || command == Command::close) return;
        if (command == Command::start) finish_command();
        continue;
      }
      // After a break the thread reads no more but keeps answering commands. Start is acknowledged
      // without effect in that state; only stop or close leaves this loop, and a start after that
      // stop begins afresh.
      if (broken) continue;
      if (!drain()) broken = true;
    }
  }

  // Reads every waiting packet; false once the stream has broken (failure_ says why).
  bool drain() {
    for (;;) {
      UINT32 packet = 0;
      HRESULT hr = capture_client_->GetNextPacketSize(&packet);
      if (FAILED(hr)) return broke(hr);
      if (packet == 0) return true;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      hr = capture_client_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(hr)) return broke(hr);
      // This is a success code, so the test above lets it through; there is no packet to read or
      // release.
      if (hr == AUDCLNT_S_BUFFER_EMPTY) return true;
      if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) shared_->input_overflows.fetch_add(1);
      // With the silent flag the buffer's content is meaningless and must not be read. Silence is
      // still written at full length, to keep the recording's timing.
      const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) || !data;
      if (converter_) {
        if (silent) {
          converter_->convert_silence(frames, pending_);
        } else {
          converter_->convert(std::string_view(reinterpret_cast<const char*>(data),
                                               frames * converter_->source_frame_bytes()),
                              pending_);
        }
      } else {
        // Without a converter the packet is already in the requested format: 480 mono frames are
        // 960 bytes, and zero bytes are silence in signed 16-bit samples.
        const std::size_t bytes = static_cast<std::size_t>(frames) * frame_bytes_;
        if (silent) {
          pending_.append(bytes, '\0');
        } else {
          pending_.append(reinterpret_cast<const char*>(data), bytes);
        }
      }
      // The data pointer is not valid after this call, so the samples were put in pending_ first.
      // Releasing before deliver() also keeps a slow callback from holding on to the device's
      // buffer.
      capture_client_->ReleaseBuffer(frames);
      if (!deliver()) return false;
    }
  }

  bool broke(HRESULT hr) {
    fail("Le flux audio s'est interrompu : " + hr_text(hr));
    return false;
  }

  // Hands every whole block to the callback; false when it threw.
  bool deliver() {
    // With blocks of 960 bytes and 2500 pending, two blocks go out and 580 bytes stay for the next
    // packet.
    std::size_t offset = 0;
    bool ok = true;
    while (ok && pending_.size() - offset >= block_bytes_) {
      // An exception that left this thread would end the program, so it becomes the stream's
      // failure instead.
      try {
        on_block_(std::string_view(pending_.data() + offset, block_bytes_));
      } catch (const std::exception& e) {
        fail(e.what());
        ok = false;
      } catch (...) {
        fail("erreur inconnue dans le traitement audio");
        ok = false;
      }
      offset += block_bytes_;
    }
    pending_.erase(0, offset);
    return ok;
  }

  // Tries first to have Windows deliver the requested 16-bit format, then falls back to the
  // device's mix format with a converter of our own. Throws on failure; run() then releases
  // whatever was already obtained.
  void initialize(HANDLE buffer_event) {
    auto enumerator = make_enumerator();
    HRESULT hr = enumerator->GetDevice(id_.c_str(), device_.put());
    if (FAILED(hr)) fail_hr("Micro introuvable", hr);
    // Twice a block of buffer, and never less than a fifth of a second: the thread drains it
    // at every period, the margin is for a loaded machine.
    const double block_s =
        static_cast<double>(request_.frames_per_block) / std::max(1, request_.sample_rate_hz);
    // In units of 100 ns. 4800 frames at 16000 Hz last 0.3 s and ask for 0.6 s, while 480 frames
    // last 0.03 s and get the minimum of 0.2 s.
    const auto duration_100ns =
        static_cast<REFERENCE_TIME>(std::max(0.2, 2.0 * block_s) * 10'000'000.0);

    // Starts as a failure so that force_mix_format, which skips the direct attempt, leads to the
    // fallback below.
    HRESULT direct = E_FAIL;
    if (!shared_->options.force_mix_format) {
      client_ = activate_client(device_.get(), hr);
      if (FAILED(hr)) fail_hr("Impossible d'ouvrir le micro", hr);
      WAVEFORMATEX wanted{};
      wanted.wFormatTag = WAVE_FORMAT_PCM;
      wanted.nChannels = static_cast<WORD>(request_.channels);
      wanted.nSamplesPerSec = static_cast<DWORD>(request_.sample_rate_hz);
      wanted.wBitsPerSample = 16;
      wanted.nBlockAlign = static_cast<WORD>(request_.channels * 2);
      wanted.nAvgBytesPerSec = wanted.nSamplesPerSec * wanted.nBlockAlign;
      direct = client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                   AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                                       AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                       AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                   duration_100ns, 0, &wanted, nullptr);
      // A device that has gone would fail the fallback too, so the error is reported at once.
      // Other refusals go on to the mix format.
      if (direct == AUDCLNT_E_DEVICE_INVALIDATED) fail_hr("Impossible d'ouvrir le micro", direct);
      if (SUCCEEDED(direct)) {
        frame_bytes_ = wanted.nBlockAlign;
        PcmFormat f{PcmSampleKind::signed_int, 2, request_.channels, request_.sample_rate_hz};
        record_format(describe(f) + " (converti par Windows)");
      }
    }
    if (FAILED(direct)) {
      // A fresh client: one whose initialisation failed is not promised to take another.
      client_ = activate_client(device_.get(), hr);
      if (FAILED(hr)) fail_hr("Impossible d'ouvrir le micro", hr);
      CoTaskPtr<WAVEFORMATEX> mix;
      hr = client_->GetMixFormat(&mix.p);
      // Also covers a call that succeeds without giving a format: a success code would make a
      // misleading error text, so E_FAIL takes its place.
      if (FAILED(hr) || !mix.p) fail_hr("Format du micro illisible", FAILED(hr) ? hr : E_FAIL);
      PcmFormat source;
      if (!source_format(*mix.p, source)) {
        throw AudioError("Format du micro non pris en charge (étiquette " +
                         std::to_string(mix.p->wFormatTag) + ")");
      }
      hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                               duration_100ns, 0, mix.p, nullptr);
      if (FAILED(hr)) fail_hr("Impossible d'ouvrir le flux audio", hr);
      // Its presence is what makes drain() convert; on the direct path it stays null and
      // frame_bytes_ is used.
      converter_ =
          std::make_unique<PcmConverter>(source, request_.sample_rate_hz, request_.channels);
      record_format(describe(source) + " (converti par QUORIX)");
    }
    // A client initialised for event callbacks needs its event before Start, and accepts one only
    // after Initialize.
    hr = client_->SetEventHandle(buffer_event);
    if (FAILED(hr)) fail_hr("Impossible d'ouvrir le flux audio", hr);
    hr = client_->GetService(__uuidof(IAudioCaptureClient),
                             reinterpret_cast<void**>(capture_client_.put()));
    if (FAILED(hr)) fail_hr("Impossible d'ouvrir le flux audio", hr);
  }

  void record_format(std::string text) {
    std::lock_guard lock(shared_->mutex);
    shared_->last_format = std::move(text);
  }

  // Must run on the capture thread, inside its apartment. The capture service goes first, then the
  // client it came from, then the device.
  void release() {
    capture_client_.reset();
    client_.reset();
    device_.reset();
  }

  std::shared_ptr<WasapiCapture::Shared> shared_;
  std::wstring id_;
  AudioStreamRequest request_;
  AudioBlockCallback on_block_;
  // Two bytes per sample: 480 frames of 2 channels make 1920.
  std::size_t block_bytes_;
  HANDLE wake_ = nullptr;
  std::thread thread_;

  // The capture thread's own.
  ComRef<IMMDevice> device_;
  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> capture_client_;
  std::unique_ptr<PcmConverter> converter_;  // only when the engine does not convert
  std::size_t frame_bytes_ = 2;
  std::string pending_;  // converted bytes short of a block

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool opened_ = false;  // under mutex_, and the rest below
  std::string open_error_;
  Command command_ = Command::none;
  std::string command_error_;
  bool closed_ = false;
  bool running_ = false;
  std::optional<std::string> failure_;
};

}  // namespace

WasapiCapture::WasapiCapture() : WasapiCapture(Options{}) {}

WasapiCapture::WasapiCapture(Options options) : shared_(std::make_shared<Shared>()) {
  shared_->options = options;
}

WasapiCapture::~WasapiCapture() = default;

std::uint64_t WasapiCapture::input_overflows() const noexcept {
  return shared_->input_overflows.load();
}

std::string WasapiCapture::last_stream_format() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->last_format;
}

// The endpoints are queried before the lock is taken, so slow system calls do not hold up other
// users of the mutex. The new list then replaces the old one, and indexes are read against it from
// that point.
std::vector<AudioDeviceInfo> WasapiCapture::devices_impl() {
  std::vector<Shared::Listed> listing = shared_->enumerate();
  std::vector<AudioDeviceInfo> out;
  out.reserve(listing.size());
  for (const auto& entry : listing) out.push_back(entry.info);
  std::lock_guard lock(shared_->mutex);
  shared_->listing = std::move(listing);
  return out;
}

std::optional<AudioDeviceInfo> WasapiCapture::default_input_device_impl() {
  std::optional<std::wstring> id = shared_->default_id();
  if (!id) return std::nullopt;
  std::vector<Shared::Listed> listing = shared_->enumerate();
  // Stays empty if the default device vanished between the two queries. The list is stored as
  // well, because the index returned here must mean the same device when passed to
  // open_input_impl.
  std::optional<AudioDeviceInfo> found;
  for (const auto& entry : listing) {
    if (entry.id == *id) found = entry.info;
  }
  std::lock_guard lock(shared_->mutex);
  shared_->listing = std::move(listing);
  return found;
}

std::unique_ptr<AudioInputStream> WasapiCapture::open_input_impl(const AudioStreamRequest& request,
                                                                 AudioBlockCallback on_block) {
  // A block of zero frames would also make deliver() loop without end, since its size would be 0
  // bytes.
  if (request.channels < 1 || request.channels > 2 || request.sample_rate_hz < 1000 ||
      request.frames_per_block < 1) {
    throw AudioError("Format de flux audio non pris en charge");
  }
  std::wstring id;
  if (request.device) {
    // The index refers to the list the caller was given: the device it named then, even when
    // another one came or went since.
    std::unique_lock lock(shared_->mutex);
    // Nothing listed yet, so a list is made now. The lock is dropped meanwhile because
    // devices_impl takes the same mutex, which is not recursive.
    if (shared_->listing.empty()) {
      lock.unlock();
      devices_impl();
      lock.lock();
    }
    const int index = *request.device;
    if (index < 0 || index >= static_cast<int>(shared_->listing.size())) {
      throw AudioError("Périphérique audio " + std::to_string(index) + " introuvable");
    }
    id = shared_->listing[static_cast<std::size_t>(index)].id;
  } else {
    std::optional<std::wstring> found = shared_->default_id();
    if (!found) throw AudioError("Aucun périphérique d'entrée audio disponible");
    id = *found;
  }
  auto stream =
      std::make_unique<WasapiStream>(shared_, std::move(id), request, std::move(on_block));
  // Blocks until the device is ready. If it throws, the unique_ptr destroys the stream and the
  // caller gets only the error.
  stream->open();
  return stream;
}

}  // namespace quorix
