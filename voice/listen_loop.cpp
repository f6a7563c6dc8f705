/*
 * Turns microphone audio into dispatched text, with one background thread and one Run object per
 * listening session. The stream callback conditions each block and queues it; the thread pops it,
 * feeds the recognition session and passes finished utterances to the handle_text hook. current_
 * names the live run, and a thread whose run is no longer current changes no shared state when it
 * ends. state_mutex_ guards the run, the mode and the status reports, while dispatch_mutex_ guards
 * the dispatch of text and the question wait. Stopping only signals the run; shutdown also joins
 * the threads.
 */
#include "voice/listen_loop.h"

#include <exception>
#include <utility>

#include "platform/platform_texts.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "support/text.h"
#include "voice/voice_texts.h"

namespace quorix::voice {

namespace {

std::string json_text_or_empty(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// The failure's text, whatever was thrown.
std::string current_error_text() {
  // The rethrow needs an exception in flight: outside a catch block it would terminate the
  // program.
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return VOICE_UNKNOWN_ERROR_TEXT;
  }
}

}  // namespace

std::string utterance_text(std::string_view result_json) {
  return parse_utterance(result_json).text;
}

ListenLoop::ListenLoop(AudioCapture* capture, SpeechEngine* engine, SpeechActivity& speech,
                       MicSignal& signal, Clock& clock, ListenHooks hooks,
                       std::filesystem::path work_dir)
    : capture_(capture),
      engine_(engine),
      speech_(speech),
      signal_(signal),
      clock_(clock),
      hooks_(std::move(hooks)),
      work_dir_(std::move(work_dir)) {
  threads_.set_failure_handler(
      [this](const std::string& error) { log(audio_error_text(error), "error"); });
}

ListenLoop::~ListenLoop() {
  shutdown();
}

void ListenLoop::shutdown() {
  {
    std::lock_guard lock(state_mutex_);
    shut_down_ = true;
    if (current_) {
      current_->stop.set();
      current_->queue.interrupt();
      current_.reset();
    }
    listening_ = false;
    mode_.reset();
  }
  // Joined after state_mutex_ is released: an ending thread takes that lock in end_run, so joining
  // under it would deadlock. With current_ already cleared, end_run then returns without calling a
  // hook.
  threads_.stop_and_join();
}

void ListenLoop::log(std::string_view msg, std::string_view kind) {
  if (hooks_.log) hooks_.log(msg, kind);
}

// Nothing is changed until the last refusal has been passed, so a refused start leaves the gate,
// the mode and the overlay as they were. A model_path that is not a string becomes empty text and
// is refused like a missing folder. The hooks run with state_mutex_ held, so none may wait for a
// thread that needs it.
Json ListenLoop::start_listening(const Json& model_path) {
  auto refuse = [](std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; };
  std::lock_guard lock(state_mutex_);
  if (listening_) return refuse(ALREADY_LISTENING_TEXT);
  const std::string trimmed = trim(json_text_or_empty(model_path));
  const std::filesystem::path folder = path_from_utf8(trimmed);
  // With an error code, a path that cannot be examined counts as no folder instead of throwing.
  std::error_code ec;
  if (trimmed.empty() || !std::filesystem::is_directory(folder, ec)) {
    return refuse(model_folder_missing_text(trimmed));
  }
  if (hooks_.missing_input_component) {
    if (auto missing = hooks_.missing_input_component())
      return refuse(missing_component_text(*missing));
  }
  if (!capture_) return refuse(missing_component_text(AUDIO_COMPONENT));
  if (!engine_ || !engine_->available()) {
    return refuse(
        missing_component_text(engine_ ? engine_->missing_component() : SPEECH_COMPONENT));
  }
  if (shut_down_) return refuse(LISTENING_SHUT_DOWN_TEXT);

  if (hooks_.stop_mic_monitor) hooks_.stop_mic_monitor();
  if (signal_.listen_mode.load() == ListenMode::Always) {
    signal_.mic_gate_open = true;
    if (hooks_.push_mic_gate) hooks_.push_mic_gate(true);
  }
  if (hooks_.store_model_path) hooks_.store_model_path(folder);
  // A fresh Run has its own stop flag and queue: a previous run still winding down stays stopped
  // and cannot put its blocks into this one.
  auto run = std::make_shared<Run>();
  current_ = run;
  listening_ = true;
  // The mode can be left from a stopped run whose thread has not ended yet. That run is no longer
  // current, so its end_run will not clear it.
  if (mode_) {
    mode_.reset();
    if (hooks_.recognition_mode) hooks_.recognition_mode(std::nullopt);
  }
  if (hooks_.overlay_set_mic) hooks_.overlay_set_mic(true);
  if (hooks_.overlay_set_listening) hooks_.overlay_set_listening(true);
  // The lambda's shared_ptr keeps the Run alive for the thread after current_ is reset or
  // replaced.
  threads_.spawn([this, run, folder] { listen_thread(run, folder); });
  return Json{{"ok", true}};
}

// Returns without waiting for the thread. current_ stays set on purpose: end_run needs it to
// recognise the run, clear the mode and report the idle status.
Json ListenLoop::stop_listening() {
  std::lock_guard lock(state_mutex_);
  if (current_) {
    current_->stop.set();
    current_->queue.interrupt();
  }
  listening_ = false;
  if (hooks_.overlay_set_mic) hooks_.overlay_set_mic(false);
  if (hooks_.overlay_set_listening) hooks_.overlay_set_listening(false);
  return Json{{"ok", true}};
}

// The overlay shows the microphone as on only when the gate is open and listening runs: opening
// the gate while stopped still sends false.
void ListenLoop::set_mic_gate(bool open) {
  std::lock_guard lock(state_mutex_);
  signal_.mic_gate_open = open;
  if (hooks_.push_mic_gate) hooks_.push_mic_gate(open);
  if (hooks_.overlay_set_mic) hooks_.overlay_set_mic(open && listening_.load());
}

std::optional<RecognitionMode> ListenLoop::recognition_mode() const {
  std::lock_guard lock(state_mutex_);
  return mode_;
}

bool ListenLoop::speech_muted() const {
  return speech_.is_speaking() || clock_.now_s() < speech_.speech_mute_until_s();
}

std::unique_ptr<RecognitionSession> ListenLoop::make_session(
    const std::filesystem::path& folder, Reactivity reactivity,
    const std::vector<GrammarGroup>* groups) {
  SessionSetup setup;
  setup.model_dir = folder;
  // Without a work folder, the one that contains the model folder is used.
  setup.work_dir = work_dir_.empty() ? folder.parent_path() : work_dir_;
  setup.reactivity = reactivity;
  if (groups) setup.grammar = *groups;
  setup.sample_rate_hz = SAMPLE_RATE;
  RecognitionSession::Hooks hooks;
  // While the system speaks, what is heard only matters as a stop phrase: it stays as the
  // grammar heard it.
  hooks.hear_free_form = [this](std::string_view text) {
    return !speech_muted() && hooks_.addressed_to_assistant && hooks_.addressed_to_assistant(text);
  };
  // The question wait belongs to the dispatch: read under its lock, never beside it.
  hooks.next_free_form = [this] {
    // The listening thread calls the session without holding dispatch_mutex_, which leaves the
    // lock free to be taken here.
    std::lock_guard lock(dispatch_mutex_);
    return hooks_.awaiting_question && hooks_.awaiting_question();
  };
  hooks.log = [this](std::string_view msg, std::string_view kind) { log(msg, kind); };
  return std::make_unique<RecognitionSession>(*engine_, setup, std::move(hooks));
}

void ListenLoop::report_mode(const Run& run, RecognitionMode mode) {
  std::lock_guard lock(state_mutex_);
  // follow_settings reports the mode for each block, so the equality test keeps the hook to real
  // changes.
  if (current_.get() != &run || shut_down_ || mode_ == mode) return;
  mode_ = mode;
  if (hooks_.recognition_mode) hooks_.recognition_mode(mode);
}

void ListenLoop::listen_thread(std::shared_ptr<Run> run, std::filesystem::path folder) {
  std::unique_ptr<RecognitionSession> session;
  const Reactivity reactivity = hooks_.reactivity ? hooks_.reactivity() : Reactivity::Standard;
  std::shared_ptr<const std::vector<GrammarGroup>> groups;
  try {
    if (hooks_.grammar_groups) groups = hooks_.grammar_groups();
    engine_->set_log_level(RECOGNIZER_LOG_LEVEL);
    session = make_session(folder, reactivity, groups.get());
  } catch (...) {
    const std::string error = current_error_text();
    log(model_load_failed_text(error), "error");
    end_run(*run, true, error);
    return;
  }
  // A stop that came while the model loaded ends the run before it says anything more.
  if (!run->stop.is_set()) {
    report_mode(*run, session->mode());
    listen_with(*run, folder, std::move(session), reactivity, std::move(groups));
  }
  // Also reached when the stop came during loading; end_run then finds the flag set and reports
  // idle, not an error.
  end_run(*run, false, {});
}

// Falls back to the generic label when the index is not listed, there is no default device or the
// query throws a standard exception.
std::string ListenLoop::device_label(std::optional<int> device) {
  try {
    if (device) {
      for (const auto& info : capture_->devices()) {
        if (info.index == *device) return info.name;
      }
    } else if (auto info = capture_->default_input_device()) {
      return info->name;
    }
  } catch (const std::exception&) {
    // The label is only informative.
  }
  return DEFAULT_DEVICE_LABEL_TEXT;
}

void ListenLoop::listen_with(Run& run, const std::filesystem::path& folder,
                             std::unique_ptr<RecognitionSession> session, Reactivity requested,
                             std::shared_ptr<const std::vector<GrammarGroup>> groups) {
  std::unique_ptr<AudioInputStream> stream;
  // The settings between two blocks: a new reactivity loads the model again, a new list or name
  // makes a new grammar; each utterance that this ends is handled like any other.
  const auto follow_settings = [&] {
    std::vector<Utterance> ended;
    if (hooks_.reactivity) {
      const Reactivity wanted = hooks_.reactivity();
      if (wanted != requested) {
        // Recorded before loading, so a failed load is logged once and not retried at every block.
        // The assignment happens only on success, so the old session goes on listening.
        requested = wanted;
        try {
          session = make_session(folder, wanted, groups.get());
        } catch (...) {
          log(model_load_failed_text(current_error_text()), "error");
        }
      }
    }
    if (hooks_.grammar_groups) {
      auto now = hooks_.grammar_groups();
      // Pointers are compared, not contents: a changed list is noticed only when the hook returns
      // another pointer.
      if (now != groups) {
        groups = std::move(now);
        static const std::vector<GrammarGroup> none;
        ended = session->set_grammar(groups ? *groups : none);
      }
    }
    report_mode(run, session->mode());
    return ended;
  };
  try {
    std::optional<int> device;
    if (hooks_.resolve_input_device) device = hooks_.resolve_input_device();
    log(model_loaded_text(device_label(device)), "success");
    {
      std::lock_guard lock(state_mutex_);
      if (current_.get() == &run && hooks_.status) {
        hooks_.status("listening", LISTENING_STATUS_TEXT, std::string(MIC_ACTIVE_STATUS_TEXT));
      }
    }
    AudioStreamRequest request;
    request.device = device;
    request.sample_rate_hz = SAMPLE_RATE;
    request.channels = 1;
    request.frames_per_block = LISTEN_BLOCK_FRAMES;
    // The callback refers to run directly. listen_thread's shared_ptr keeps it alive until after
    // the stream is closed below.
    stream =
        capture_->open_input(request, [this, &run](std::string_view raw) { on_block(run, raw); });
    stream->start();
    while (!run.stop.is_set()) {
      auto block = run.queue.pop_for(QUEUE_POLL_S);
      if (!block) {
        // An empty wait is normal while the stream is active. Once it is inactive without a stop
        // request, the throw leaves the loop, and end_run reports a broken stream.
        if (!run.stop.is_set() && !stream->active()) {
          throw AudioError(stream->failure().value_or(AUDIO_STREAM_INTERRUPTED_TEXT));
        }
        continue;
      }
      // Settings come first, so the block is heard with the new grammar, and utterances ended by
      // the change are handled before those of the block.
      for (const Utterance& u : follow_settings()) handle_utterance(run, u);
      for (const Utterance& u : session->accept(*block)) handle_utterance(run, u);
    }
  } catch (...) {
    log(audio_error_text(current_error_text()), "error");
  }
  if (stream) stream->close();
}

void ListenLoop::on_block(Run& run, std::string_view raw) {
  // Measured on the raw block, so the displayed level does not depend on the gate or gain applied
  // below.
  const int level = compute_rms(raw);
  if (take_level_push_slot(signal_.last_level_push_s, clock_.now_s()) && hooks_.push_mic_level) {
    hooks_.push_mic_level(level);
  }
  run.queue.push(condition_block(raw, level, signal_.listen_mode.load(),
                                 signal_.mic_gate_open.load(), signal_.mic_gate.load(),
                                 signal_.mic_gain.load()));
}

void ListenLoop::handle_utterance(Run& run, const Utterance& utterance) {
  const std::string& text = utterance.text;
  const bool speaking = speech_.is_speaking();
  // Speaking and the mute delay differ: with a mute until 12.0 s, an utterance handled at 11.5 s
  // after speech ended is dropped without the stop-phrase test.
  if (speaking || clock_.now_s() < speech_.speech_mute_until_s()) {
    if (speaking && !text.empty() && speech_.is_stop_phrase(to_lower(text))) {
      speech_.interrupt_speech();
      log(speech_interrupted_text(text), "info");
    }
    return;
  }
  if (text.empty()) return;
  // The stop flag is read after the lock is obtained, so a stop set while waiting for another
  // dispatch still counts.
  std::lock_guard lock(dispatch_mutex_);
  // Stopping means no key press any more, even for an utterance that ended just before.
  if (run.stop.is_set()) return;
  // The dispatch writes the journal line of the utterance: what was heard, how sure the
  // recogniser was of its words, and what came of it.
  if (hooks_.handle_text) hooks_.handle_text(text, utterance.mean_confidence);
}

void ListenLoop::end_run(const Run& run, bool failed_to_load, const std::string& load_error) {
  std::lock_guard lock(state_mutex_);
  // If run A is stopped and B starts before A's thread ends, current_ is B: A returns here and
  // leaves B's listening state and overlay alone.
  if (current_.get() != &run || shut_down_) return;
  const bool stop_requested = run.stop.is_set();
  current_.reset();
  listening_ = false;
  if (mode_) {
    mode_.reset();
    if (hooks_.recognition_mode) hooks_.recognition_mode(std::nullopt);
  }
  if (hooks_.overlay_set_mic) hooks_.overlay_set_mic(false);
  if (hooks_.overlay_set_listening) hooks_.overlay_set_listening(false);
  if (!hooks_.status) return;
  // A failed load is tested first, so it shows its error even when a stop was requested meanwhile.
  if (failed_to_load) {
    hooks_.status("error", ERROR_STATUS_TEXT, load_error);
  } else if (stop_requested) {
    hooks_.status("idle", STOPPED_STATUS_TEXT, std::string(STANDBY_STATUS_TEXT));
  } else {
    hooks_.status("error", STOPPED_STATUS_TEXT, std::string(STREAM_BROKEN_STATUS_TEXT));
  }
}

}  // namespace quorix::voice
