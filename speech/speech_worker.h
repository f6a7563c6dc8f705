#pragma once
// The speech queue and its one worker: every text the program says aloud (assistant replies,
// command confirmations, game announcements, the voice test) is queued here, turned into a WAV
// file by the speech engine in a child process, coloured by the radio effect when it is on, and
// played by another child process that an interruption (a spoken stop order, a reset) kills.
//
// Without an engine or a voice nothing can be said: such items are dropped at once, without
// muting the listening (nothing plays), and the log says so once, not once per item.
//
// Threads: _speak() and _interrupt_speech() may be called from any thread and never wait for
// the speech. The worker thread is the only consumer; it reads the settings through the
// callback at synthesis time and reports every failure through the log callback, on its own
// thread. is_speaking() and speech_mute_until() are read whole from any thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/desktop_integration.h"
#include "platform/process.h"
#include "speech/piper_command.h"
#include "speech/speech_gate.h"
#include "speech/speech_item.h"
#include "support/clock.h"

namespace quorix::speech {

// The settings that speech reads (the assistant's settings hold them).
struct SpeechSettings {
  std::optional<std::string> piper_voice;
  double piper_length_scale = 1.0;
  double piper_noise_scale = 0.667;
  bool radio_effect = false;
};

struct SpeechWorkerConfig {
  // BASE_DIR: the engine is piper/ inside it, and the temporary WAV files go there.
  std::filesystem::path base_dir;
  // The engine is killed after this long and the item fails with the time-out's text.
  double synthesis_timeout_s = PIPER_SYNTHESIS_TIMEOUT_S;
  // Says how a WAV file is played; null: no player (each item fails with the text that says so).
  DesktopIntegration* desktop = nullptr;
};

class SpeechWorker {
 public:
  // The settings in force; called on the worker thread for each item, and by _speak() (for
  // the configured voice) on the caller's thread.
  using SettingsSource = std::function<SpeechSettings()>;
  // One activity-log line with its kind ("error" for "[Erreur voix] ..." lines).
  using LogSink = std::function<void(const std::string& line, std::string_view kind)>;

  SpeechWorker(SpeechWorkerConfig config, ProcessRunner& processes, Clock& clock,
               SettingsSource settings, LogSink log);
  // Drops the waiting items, kills the children of the item in progress and joins the worker.
  ~SpeechWorker();
  SpeechWorker(const SpeechWorker&) = delete;
  SpeechWorker& operator=(const SpeechWorker&) = delete;

  // Starts the worker thread; items queued before are served then. Idempotent.
  void start();

  // Trims the text; a blank text queues nothing. Otherwise queues it without its formatting
  // marks, with `piper_voice` when given and not empty, else the configured voice (fixed now:
  // a later change of the setting does not touch waiting items). Never waits.
  void _speak(std::string_view text, const std::optional<std::string>& piper_voice = std::nullopt);

  // Drops every waiting item and stops the playback in progress (terminate, then kill). An
  // item being synthesised is still played once its synthesis ends.
  void _interrupt_speech();

  // True from the moment the worker starts on an item that can be spoken until it is done.
  bool is_speaking() const { return is_speaking_.load(); }
  // Until when recognised text is ignored (Clock seconds): the end of the last item that
  // played + 0.6 s.
  double speech_mute_until() const { return speech_mute_until_.load(); }
  // What the listening loop does with a recognised text now (see speech_gate.h).
  HeardTextAction heard_text_action(std::string_view text, std::string_view ai_name) const;

  // The waiting items, oldest first.
  std::vector<SpeechItem> pending_items() const;
  // True while a playback child is running.
  bool is_playing() const;
  // Waits until no item waits and none is in progress; false after `timeout_s`.
  bool wait_until_idle(double timeout_s) const;

 private:
  void _tts_worker();
  void _speak_via_piper(const std::string& text, const std::optional<std::string>& voice_id);
  void _play_wav_file(const std::filesystem::path& wav_path, const std::string& text);
  void log_failure(const std::string& error);
  // Once per reason while speech stays impossible: the line that says it is off.
  void report_speech_off(const std::string& reason);

  const SpeechWorkerConfig config_;
  ProcessRunner& processes_;
  Clock& clock_;
  const SettingsSource settings_;
  const LogSink log_;

  // The queue, and the worker's "busy" state for wait_until_idle().
  mutable std::mutex queue_mutex_;
  mutable std::condition_variable queue_cv_;
  std::deque<SpeechItem> tts_queue_;  // under queue_mutex_
  bool busy_ = false;                 // under queue_mutex_
  bool stopping_ = false;             // under queue_mutex_

  // tts_lock_ guards the children of the item in progress. Only the playback child answers
  // an interruption; the synthesis child is tracked so that the destructor can end it.
  mutable std::mutex tts_lock_;
  ChildProcess* current_tts_process_ = nullptr;  // under tts_lock_
  ChildProcess* synthesis_process_ = nullptr;    // under tts_lock_
  bool shutting_down_ = false;                   // under tts_lock_

  // Worker thread only: whether the item in progress started its playback, and the reason
  // already reported while speech is off (empty: on).
  bool played_ = false;
  std::string reported_off_reason_;

  std::atomic<bool> is_speaking_{false};
  std::atomic<double> speech_mute_until_{0.0};
  const double speech_mute_grace_ = SPEECH_MUTE_GRACE_S;

  std::thread tts_thread_;
};

}  // namespace quorix::speech
