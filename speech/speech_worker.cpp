#include "speech/speech_worker.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/platform_texts.h"
#include "speech/radio_effect.h"
#include "speech/speech_texts.h"
#include "speech/wav_playback.h"
#include "support/unique_temp.h"

namespace quorix::speech {

namespace {

// A failure of one item, with the text that the log line shows.
class SpeechFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine leaves no WAV file when it fails; the empty file made beforehand does not count.
bool holds_wav(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 &&
         !ec;
}

}  // namespace

SpeechWorker::SpeechWorker(SpeechWorkerConfig config, ProcessRunner& processes, Clock& clock,
                           SettingsSource settings, LogSink log)
    : config_(std::move(config)),
      processes_(processes),
      clock_(clock),
      settings_(std::move(settings)),
      log_(std::move(log)) {}

SpeechWorker::~SpeechWorker() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
    tts_queue_.clear();
  }
  queue_cv_.notify_all();
  {
    std::lock_guard lock(tts_lock_);
    shutting_down_ = true;
    if (current_tts_process_) current_tts_process_->kill();
    if (synthesis_process_) synthesis_process_->kill();
  }
  if (tts_thread_.joinable()) tts_thread_.join();
}

void SpeechWorker::start() {
  std::lock_guard lock(queue_mutex_);
  if (tts_thread_.joinable() || stopping_) return;
  tts_thread_ = std::thread([this] { _tts_worker(); });
}

void SpeechWorker::_speak(std::string_view text, const std::optional<std::string>& piper_voice) {
  std::optional<std::string> configured;
  const bool voice_given = piper_voice && !piper_voice->empty();
  if (!voice_given && settings_) {
    try {
      configured = settings_().piper_voice;
    } catch (...) {
      // Without settings the item has no voice and fails with its own message.
    }
  }
  std::optional<SpeechItem> item = make_speech_item(text, piper_voice, configured);
  if (!item) return;
  {
    std::lock_guard lock(queue_mutex_);
    if (stopping_) return;
    tts_queue_.push_back(std::move(*item));
  }
  queue_cv_.notify_all();
}

void SpeechWorker::_interrupt_speech() {
  {
    std::lock_guard lock(queue_mutex_);
    tts_queue_.clear();
  }
  queue_cv_.notify_all();
  std::lock_guard lock(tts_lock_);
  if (current_tts_process_ && current_tts_process_->running()) {
    current_tts_process_->terminate();
    current_tts_process_->kill();
  }
}

HeardTextAction SpeechWorker::heard_text_action(std::string_view text,
                                                std::string_view ai_name) const {
  return speech::heard_text_action(text, is_speaking(), speech_mute_until(), clock_.now_s(),
                                   ai_name);
}

std::vector<SpeechItem> SpeechWorker::pending_items() const {
  std::lock_guard lock(queue_mutex_);
  return {tts_queue_.begin(), tts_queue_.end()};
}

bool SpeechWorker::is_playing() const {
  std::lock_guard lock(tts_lock_);
  return current_tts_process_ != nullptr;
}

bool SpeechWorker::wait_until_idle(double timeout_s) const {
  std::unique_lock lock(queue_mutex_);
  return queue_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                            [&] { return (tts_queue_.empty() || stopping_) && !busy_; });
}

void SpeechWorker::_tts_worker() {
  while (true) {
    SpeechItem item;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [&] { return stopping_ || !tts_queue_.empty(); });
      if (stopping_) break;
      item = std::move(tts_queue_.front());
      tts_queue_.pop_front();
      busy_ = true;
    }
    // Without an engine or a voice the item is dropped before it counts as speaking: nothing
    // plays, so the listening must not be muted for it.
    const std::optional<std::string> off = piper_precheck_error(
        item.piper_voice, piper_exe_path(config_.base_dir), piper_voices_dir(config_.base_dir));
    if (off) {
      report_speech_off(*off);
    } else {
      reported_off_reason_.clear();
      is_speaking_.store(true);
      played_ = false;
      try {
        _speak_via_piper(item.text, item.piper_voice);
      } catch (const std::exception& error) {
        log_failure(error.what());
      } catch (...) {
        log_failure(SPEECH_UNKNOWN_ERROR_TEXT);
      }
      // The grace time is set before the flag is cleared, so that a reader never sees neither.
      // Only what was played can still be heard by the microphone.
      if (played_) speech_mute_until_.store(clock_.now_s() + speech_mute_grace_);
      is_speaking_.store(false);
    }
    {
      std::lock_guard lock(queue_mutex_);
      busy_ = false;
    }
    queue_cv_.notify_all();
  }
}

void SpeechWorker::report_speech_off(const std::string& reason) {
  if (reason == reported_off_reason_) return;
  reported_off_reason_ = reason;
  if (!log_) return;
  try {
    log_(speech_off_log_line(reason), "info");
  } catch (...) {
    // The log is best effort; the worker must go on.
  }
}

void SpeechWorker::log_failure(const std::string& error) {
  {
    // A child killed because the program is closing is no failure worth a line.
    std::lock_guard lock(tts_lock_);
    if (shutting_down_) return;
  }
  if (!log_) return;
  try {
    log_(speech_error_log_line(error), "error");
  } catch (...) {
    // The log is best effort; the worker must go on.
  }
}

void SpeechWorker::_speak_via_piper(const std::string& text,
                                    const std::optional<std::string>& voice_id) {
  const std::filesystem::path piper_exe = piper_exe_path(config_.base_dir);
  const std::filesystem::path voices_dir = piper_voices_dir(config_.base_dir);
  if (auto error = piper_precheck_error(voice_id, piper_exe, voices_dir)) {
    throw SpeechFailure(*error);
  }
  const SpeechSettings settings = settings_ ? settings_() : SpeechSettings{};

  TempPathGuard wav(create_unique_temp_file(config_.base_dir, "quorix_tts_", ".wav"));
  ProcessRequest request;
  request.argv =
      piper_argument_vector(piper_exe, piper_model_path(voices_dir, *voice_id), wav.path(),
                            settings.piper_length_scale, settings.piper_noise_scale);
  request.stdin_text = text;
  request.timeout_s = config_.synthesis_timeout_s;
  request.hidden = true;

  std::unique_ptr<ChildProcess> engine = processes_.start(request);
  {
    std::lock_guard lock(tts_lock_);
    synthesis_process_ = engine.get();
    if (shutting_down_) engine->kill();
  }
  ProcessResult result;
  try {
    result = engine->wait();
  } catch (...) {
    std::lock_guard lock(tts_lock_);
    synthesis_process_ = nullptr;
    throw;
  }
  {
    std::lock_guard lock(tts_lock_);
    synthesis_process_ = nullptr;
  }
  engine.reset();
  if (result.exit_code != 0 || !holds_wav(wav.path())) {
    throw SpeechFailure(std::string(PIPER_ERROR_SYNTHESIS_FAILED));
  }
  if (settings.radio_effect) apply_radio_effect(wav.path());
  _play_wav_file(wav.path(), text);
}

void SpeechWorker::_play_wav_file(const std::filesystem::path& wav_path, const std::string& text) {
  ProcessRequest request;
  std::optional<std::vector<std::string>> argv;
  if (config_.desktop) argv = config_.desktop->wav_player_command(wav_path);
  if (!argv) {
    throw SpeechFailure(config_.desktop ? config_.desktop->missing_wav_player_text()
                                        : std::string(WAV_PLAYER_MISSING_TEXT));
  }
  request.argv = std::move(*argv);
  request.timeout_s = playback_time_limit_s(text);
  request.hidden = true;

  std::unique_ptr<ChildProcess> player;
  {
    // Started under the lock, so an interruption either comes before (and there is nothing to
    // kill yet) or finds the child in its slot.
    std::lock_guard lock(tts_lock_);
    if (shutting_down_) return;
    player = processes_.start(request);
    current_tts_process_ = player.get();
    played_ = true;
  }
  auto clear_slot = [&] {
    std::lock_guard lock(tts_lock_);
    if (current_tts_process_ == player.get()) current_tts_process_ = nullptr;
  };
  try {
    // The exit status is not looked at: a child stopped by an interruption ends the item
    // normally.
    player->wait();
  } catch (...) {
    clear_slot();
    throw;
  }
  clear_slot();
}

}  // namespace quorix::speech
