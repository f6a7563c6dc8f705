#pragma once
// Listening: start and stop of a listening run, the listen thread that feeds the recognisers
// (voice/recognition_session.h) and hands finished utterances to the dispatch, the audio
// callback's signal path, and the microphone gate.
//
// The listen thread follows the settings between blocks: a new reactivity loads the model again
// (the blocks that arrive meanwhile wait in the queue), a new command list or name gives a new
// grammar at once.
//
// A listening run owns its stop signal, its audio queue, its recogniser and its stream. A start
// that follows a stop before the old listen thread has ended gets a run of its own: the old
// thread sees only its own stop signal, and once it is no longer the current run it changes
// nothing that belongs to the newer one (the listening flag, the overlay, the status).
//
// Threads:
//   start_listening, stop_listening, set_mic_gate: any thread (bridge calls, the hotkey poll).
//   handle_text, and the log and status lines of a run: the listen thread of that run. Two runs
//     never dispatch at the same time, and a run that was asked to stop dispatches nothing more.
//   push_mic_level: the audio library's capture thread; it must not wait.
//   overlay_set_mic, overlay_set_listening, push_mic_gate, status: called while the loop's state
//     lock is held, so that a run's ending cannot interleave with a newer start; they must not
//     call back into the ListenLoop.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio_capture.h"
#include "platform/speech_recognizer.h"
#include "support/clock.h"
#include "support/event.h"
#include "support/json.h"
#include "support/thread_group.h"
#include "voice/audio_block_queue.h"
#include "voice/command_grammar.h"
#include "voice/mic_signal.h"
#include "voice/reactivity.h"
#include "voice/recognition_session.h"

namespace quorix::voice {

inline constexpr double QUEUE_POLL_S = 0.2;
inline constexpr int RECOGNIZER_LOG_LEVEL = -1;
inline constexpr const char* AUDIO_COMPONENT = "PortAudio";
inline constexpr const char* SPEECH_COMPONENT = "vosk";

// What the speech worker tells the listen thread: whether it speaks, until when recognised text
// is ignored, the stop phrase and the interruption.
class SpeechActivity {
 public:
  virtual ~SpeechActivity() = default;
  virtual bool is_speaking() const = 0;
  virtual double speech_mute_until_s() const = 0;
  virtual bool is_stop_phrase(std::string_view text_lower) const = 0;
  virtual void interrupt_speech() = 0;
};

// The controller's side. A hook left empty does nothing (or, for the queries, answers as
// described).
struct ListenHooks {
  // A finished utterance: its text and the mean confidence of its words, when the recogniser
  // gave them. It writes the utterance's journal line.
  std::function<void(std::string_view text, std::optional<double> confidence)> handle_text;
  std::function<void(std::string_view msg, std::string_view kind)> log;
  std::function<void(std::string_view status, std::string_view label,
                     std::optional<std::string> sub)>
      status;
  std::function<void(int level)> push_mic_level;  // micLevelUpdate(level)
  std::function<void(bool open)> push_mic_gate;   // micGateUpdate(open)
  std::function<void(bool on)> overlay_set_mic;
  std::function<void(bool on)> overlay_set_listening;
  std::function<void()> stop_mic_monitor;
  // The stream's device, or nothing for the system default; logs its own warning. Empty hook:
  // the system default.
  std::function<std::optional<int>()> resolve_input_device;
  // The name of the synthetic-input component when it is missing. Empty hook: present.
  std::function<std::optional<std::string>()> missing_input_component;
  // The folder of an accepted start (the controller's model_path).
  std::function<void(const std::filesystem::path& folder)> store_model_path;

  // The reactivity to use; read between blocks. Empty hook: Standard.
  std::function<Reactivity()> reactivity;
  // The grammar's groups for the current command list and name; a new pointer is a change.
  // Read between blocks. Empty hook, or null: no grammar.
  std::function<std::shared_ptr<const std::vector<GrammarGroup>>()> grammar_groups;
  // Whether a text holds the assistant's name. Empty hook: never.
  std::function<bool(std::string_view text)> addressed_to_assistant;
  // Whether the dispatch waits for the question that follows the bare name. Empty hook: never.
  std::function<bool()> awaiting_question;
  // The recognition mode of the current run once its model is loaded and at each change;
  // nothing when the run ends. Called under the loop's state lock, like the overlay hooks.
  std::function<void(std::optional<RecognitionMode> mode)> recognition_mode;
};

// The recognised text of a final result: its `text` member, trimmed; empty when the result
// holds none or is not a JSON object.
std::string utterance_text(std::string_view result_json);

class ListenLoop {
 public:
  // A null capture or engine is a missing audio or recognition library. Everything given must
  // outlive the loop. Tuned views of the model are made in `work_dir` (the program's folder)
  // while a model loads.
  ListenLoop(AudioCapture* capture, SpeechEngine* engine, SpeechActivity& speech, MicSignal& signal,
             Clock& clock, ListenHooks hooks, std::filesystem::path work_dir);
  // Calls shutdown().
  ~ListenLoop();
  ListenLoop(const ListenLoop&) = delete;
  ListenLoop& operator=(const ListenLoop&) = delete;

  // The bridge methods: mappings `ok` true, or `ok` false with `error`.
  Json start_listening(const Json& model_path);
  Json stop_listening();

  // The microphone gate: stores it, pushes micGateUpdate every time, and turns the overlay's
  // microphone on when the gate is open and listening is engaged, off otherwise.
  void set_mic_gate(bool open);

  bool listening() const { return listening_.load(); }
  // The recognition mode of the current run, once its model is loaded.
  std::optional<RecognitionMode> recognition_mode() const;

  // Ends the current run without any more hooks for its ending, and joins every listen thread.
  // For the owner's destruction; nothing can be started afterwards.
  void shutdown();

  // Waits until the listen threads started so far have ended (tests).
  void wait_for_threads_for_tests() { threads_.join_finished_for_tests(); }

 private:
  struct Run {
    Event stop;
    AudioBlockQueue queue;
  };

  void listen_thread(std::shared_ptr<Run> run, std::filesystem::path folder);
  void listen_with(Run& run, const std::filesystem::path& folder,
                   std::unique_ptr<RecognitionSession> session, Reactivity requested,
                   std::shared_ptr<const std::vector<GrammarGroup>> groups);
  std::unique_ptr<RecognitionSession> make_session(const std::filesystem::path& folder,
                                                   Reactivity reactivity,
                                                   const std::vector<GrammarGroup>* groups);
  void report_mode(const Run& run, RecognitionMode mode);
  bool speech_muted() const;
  void on_block(Run& run, std::string_view raw);
  void handle_utterance(Run& run, const Utterance& utterance);
  // The end of a run: the listening flag, the overlay and the status, when it is still the
  // current run.
  void end_run(const Run& run, bool failed_to_load, const std::string& load_error);
  std::string device_label(std::optional<int> device);
  void log(std::string_view msg, std::string_view kind);

  AudioCapture* capture_ = nullptr;
  SpeechEngine* engine_ = nullptr;
  SpeechActivity& speech_;
  MicSignal& signal_;
  Clock& clock_;
  ListenHooks hooks_;
  std::filesystem::path work_dir_;

  // Guards current_ and the transitions of listening_ with the overlay and status calls that
  // go with them.
  mutable std::mutex state_mutex_;
  std::shared_ptr<Run> current_;
  std::atomic<bool> listening_{false};
  std::optional<RecognitionMode> mode_;  // of current_, under state_mutex_
  bool shut_down_ = false;               // under state_mutex_
  // Serialises the dispatch of the runs, so that an old run finishing an utterance never
  // dispatches beside a newer one.
  std::mutex dispatch_mutex_;
  ThreadGroup threads_;  // last: joined before the rest goes
};

}  // namespace quorix::voice
