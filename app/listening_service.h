#pragma once
// The listening of the controller: the listening runs and the microphone monitor, the audio and
// listening settings (audio_config.json) and their save, the listen hotkey's poll loop
// (push-to-talk, toggle key), the profile-cycle hotkey, the mouse and joystick button captures,
// the speech-model installer and the model folder. It owns those settings and their lock, the
// hotkeys' state and locks, the grammar cache, the model path, the input facilities that only
// listening uses (keyboard and mouse hooks, joysticks, audio capture, speech engine) and every
// thread it starts, and registers its bridge methods.
//
// Locking: `audio_config_mutex_` serialises a setter with its save, so the file follows the last
// change; `hotkey_poll_mutex_` runs each pass of the poll loop, and `profile_cycle_mutex_` the
// hotkey's registration. None is held while calling the host, except the journal lines of a
// poll pass (the host's log never calls back).
//
// Threads: the bridge methods run on the host's threads; the listen thread (of the listen loop)
// calls the host's handle_text; the poll loop, the captures and the installations run on
// threads of `input_threads_`; the profile-cycle hotkey's callback on the keyboard hook's
// thread. shutdown() (or the destructor) joins them all.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge_table.h"
#include "app/command_list_service.h"
#include "app/speech_models.h"
#include "input/hotkey_value.h"
#include "input/joystick_access.h"
#include "platform/audio_capture.h"
#include "platform/http_client.h"
#include "platform/joystick.h"
#include "platform/keyboard_hook.h"
#include "platform/mouse_hook.h"
#include "platform/speech_recognizer.h"
#include "settings/audio_config.h"
#include "settings/mic_monitor.h"
#include "support/clock.h"
#include "support/event.h"
#include "support/file_sync.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/thread_group.h"
#include "voice/command.h"
#include "voice/listen_loop.h"
#include "voice/mic_signal.h"

namespace quorix {

// Names of the input facilities in the "missing module" messages: what they do, as the start-up
// check names them, whichever backend this session would use.
inline constexpr const char* KEYBOARD_HOOK_COMPONENT = "touches globales";
inline constexpr const char* MOUSE_HOOK_COMPONENT = "détection clic global";

// What the listening needs from the rest of the controller.
struct ListeningHost {
  // The panel: one journal line (text, kind), the status line, a script.
  std::function<void(std::string_view text, std::string_view kind)> log;
  std::function<void(std::string_view status, std::string_view label,
                     std::optional<std::string> sub)>
      status;
  std::function<void(std::string_view script)> push;
  // The overlay's microphone and listening lamps.
  std::function<void(bool on)> overlay_set_mic;
  std::function<void(bool on)> overlay_set_listening;
  // The dispatch: a recognised text and its mean word confidence (listen thread); whether it
  // waits for the question that follows the bare name; the name of the synthetic-input
  // component when it is missing.
  std::function<void(std::string_view text, std::optional<double> confidence)> handle_text;
  std::function<bool()> awaiting_question;
  std::function<std::optional<std::string>()> missing_input_component;
  // The assistant's name, which is also the wake word.
  std::function<std::string()> assistant_name;
  // The profile-cycle hotkey's switch to the next profile.
  std::function<void()> cycle_profile;
};

// The facilities the listening uses; a null one is missing (the features that need it say so).
struct ListeningFacilities {
  KeyboardHook* keyboard_hook = nullptr;  // listen hotkey held test, profile-cycle hotkey
  MouseHook* mouse_hook = nullptr;        // mouse-button capture and hotkeys
  JoystickLayer* joysticks = nullptr;     // joystick hotkeys and capture
  AudioCapture* audio_capture = nullptr;  // microphone streams and device list
  SpeechEngine* speech_engine = nullptr;  // loads speech models and makes recognisers
  HttpClient* http = nullptr;             // the model's download; null: it fails cleanly
  // Scheme and host of the speech-model repository; empty: VOSK_MODEL_HOST_DEFAULT.
  std::string vosk_model_host;
};

class ListeningService {
 public:
  // Reads the audio settings and builds the parts that read them; starts no thread.
  // `clock`, `commands` and `speech` must outlive this object; `file_sync` may be null.
  ListeningService(const std::filesystem::path& base_dir, Clock& clock, FileSync* file_sync,
                   ListeningFacilities facilities, CommandListService& commands,
                   voice::SpeechActivity& speech, ListeningHost host);
  ~ListeningService() { shutdown(); }
  ListeningService(const ListeningService&) = delete;
  ListeningService& operator=(const ListeningService&) = delete;

  void register_bridge_methods(BridgeTable& table);
  // Stops the poll loop, the captures, the installations, the listening runs and the mic
  // monitor and joins their threads; takes the profile-cycle hotkey off the hook, and no late
  // callback of it runs afterwards. The controller calls it first when it ends, since these
  // use the speech worker, the dispatch and the facilities.
  void shutdown();

  // The input facilities that start-up loads after the controller was built; a null one
  // leaves the facility as it is. Called once, before the hotkeys are synced.
  void import_runtime_components(KeyboardHook* keyboard_hook, MouseHook* mouse_hook,
                                 JoystickLayer* joysticks);

  // ---- Listening (the listen loop) ----
  Json start_listening(const Json& model_path);
  Json stop_listening();
  void set_mic_gate_open(bool open);
  bool mic_gate_open() const { return mic_signal_.mic_gate_open.load(); }
  bool listening() const { return listening_; }
  std::filesystem::path model_path() const { return model_path_.get(); }
  void set_model_path(const std::filesystem::path& folder) { model_path_.set(folder); }
  // "grammar" or "free": the recognition mode of the listening run once its model is loaded,
  // else the one the model folder would give; null without a valid model folder or without
  // the recognition library.
  Json recognition_mode_payload() const;
  // The models offered (`id`, `label`, `description`, `url`).
  Json available_models() const;

  // ---- Audio and listening settings; each setter answers the value in force ----
  Json get_audio_devices();
  Json set_input_device(const Json& device_name);
  Json set_mic_gain(const Json& value);
  Json set_mic_gate(const Json& value);
  Json start_mic_monitor();
  Json stop_mic_monitor();
  Json set_listen_mode(const Json& mode);
  Json set_listen_hotkey(const Json& key);
  Json set_kb_layout(const Json& layout);
  // How soon an utterance is taken as ended: "standard", "fast" or "very_fast"; answers the
  // value in force. A listening run loads its model again with the new value.
  Json set_reactivity(const Json& reactivity);
  settings::AudioConfig audio_settings() const;
  std::optional<int> resolve_input_device();
  // The reset: the settings back to their defaults and the file written in its reset form (six
  // keys); throws FileError when it cannot be written (the settings in force are the defaults
  // all the same). The reset then syncs the hotkeys again and calls reset_model_folder.
  void reset_audio_settings();
  // The model folder back to the data folder's.
  void reset_model_folder();

  // ---- Listen hotkey, push-to-talk, profile-cycle hotkey ----
  Json set_profile_cycle_hotkey(const Json& key);
  // Starts or stops the poll loop for the listening mode and hotkey in force.
  void sync_hotkey_poll();
  void register_profile_cycle_hotkey();
  bool hotkey_module_available() const;
  bool hotkey_poll_running() const;

  // ---- Mouse and joystick button capture; results arrive as pushes ----
  // `for_hotkey`: the side buttons count too (they make listen hotkeys, not command keys).
  Json capture_mouse_button(const Json& for_hotkey = false);
  Json cancel_mouse_capture();
  Json list_joysticks();
  Json capture_joystick_button();
  Json cancel_joystick_capture();

  // ---- Speech-model installer ----
  Json download_vosk_model(const Json& model_key);

  // Waits for the listening runs, captures and installations started so far (tests).
  void join_threads_for_tests();

 private:
  // The registered profile-cycle hotkey's callback passes this gate to reach the service (shut
  // by shutdown(), so a late callback never runs into a dead one).
  struct CallbackGate {
    std::mutex mutex;
    bool open = true;
  };

  void log(std::string_view text, std::string_view kind) const { host_.log(text, kind); }
  void push(std::string_view script) const { host_.push(script); }
  void persist_audio_config();
  // The microphone's gain and gate: a valid choice is stored and saved under the settings'
  // lock; the answer is the level in force either way.
  template <class T>
  Json persist_level(std::atomic<T>& level, std::optional<T> chosen);
  Json listen_settings_payload() const;
  Json recognition_mode_payload(std::optional<voice::RecognitionMode> run_mode) const;
  // The grammar's groups for the current command list and assistant's name, made again only
  // when either changed (listen threads).
  std::shared_ptr<const std::vector<voice::GrammarGroup>> grammar_groups();
  // Whether a recognised text holds the wake word as a whole word.
  bool is_addressed_to_assistant(std::string_view text) const;
  // Takes the profile-cycle hotkey off the hook, if it is on; profile_cycle_mutex_ held.
  void remove_profile_cycle_hotkey_locked();
  // Called by the poll pass, under hotkey_poll_mutex_.
  std::optional<bool> hotkey_is_held();
  std::string hotkey_display_label() const;
  void hotkey_poll_loop(const std::shared_ptr<Event>& stop);
  void hotkey_poll_pass(const Event& stop, bool joystick_value, bool& warned,
                        std::optional<ScopedMouseHook>& mouse_watch, bool& mouse_warned);
  // Under hotkey_poll_mutex_: follows the mouse buttons while the listen hotkey names one.
  void watch_mouse_buttons(std::optional<ScopedMouseHook>& mouse_watch, bool& mouse_warned);
  void mouse_capture_thread(bool for_hotkey);
  void joystick_capture_thread();
  void download_vosk_model_thread(const VoskModel& model);
  void push_vosk_progress(int percent, std::string_view message);

  const std::filesystem::path base_dir_;
  Clock& clock_;
  FileSync* const file_sync_;
  CommandListService& commands_;
  const ListeningHost host_;

  // Set at construction or later by import_runtime_components; read by many threads.
  std::atomic<KeyboardHook*> keyboard_hook_{nullptr};
  std::atomic<MouseHook*> mouse_hook_{nullptr};
  std::atomic<JoystickLayer*> joystick_layer_{nullptr};  // also behind joystick_access_
  AudioCapture* const audio_capture_;
  SpeechEngine* const speech_engine_;
  HttpClient* const vosk_http_;
  std::unique_ptr<HttpClient> no_http_;  // stands in when no client was given
  const std::string vosk_model_host_;
  std::unique_ptr<JoystickAccess> joystick_access_;

  // The audio, listening-mode and hotkey settings; the signal settings that the audio callback
  // reads on every block are in mic_signal_.
  Guarded<std::optional<std::string>> input_device_name_;
  Guarded<std::string> listen_mode_{"always"};
  Guarded<std::optional<std::string>> listen_hotkey_;
  Guarded<std::string> kb_layout_{"azerty_fr"};
  Guarded<std::optional<std::string>> profile_cycle_hotkey_;
  std::atomic<voice::Reactivity> reactivity_{voice::DEFAULT_REACTIVITY};
  voice::MicSignal mic_signal_;
  // Serialises the audio setters with their save, so the file follows the last change.
  std::mutex audio_config_mutex_;

  Guarded<std::filesystem::path> model_path_;
  // The listen loop's flag as the panel and the overlay's replay read it; it follows the loop's
  // own flag under the loop's lock.
  std::atomic<bool> listening_{false};
  // The grammar's groups and what they were made of. Only listen threads use them, but an
  // ending run's thread may still ask beside a newer one's.
  std::mutex grammar_mutex_;
  std::shared_ptr<const CommandSnapshot> grammar_snapshot_;  // under grammar_mutex_
  std::string grammar_wake_word_;                            // under grammar_mutex_
  std::shared_ptr<const std::vector<voice::GrammarGroup>> grammar_groups_made_;  // same

  std::atomic<bool> vosk_installing_{false};  // one installation at a time
  Event joystick_capture_stop_;
  Event mouse_capture_stop_;

  // The live poll loop's own stop flag (null: none). Every pass runs under the mutex and first
  // tests its flag, so a loop told to stop never acts beside a newer one.
  mutable std::mutex hotkey_poll_mutex_;
  std::shared_ptr<Event> hotkey_poll_token_;  // under hotkey_poll_mutex_
  ListenHotkeyCache hotkey_poll_parsed_;      // under hotkey_poll_mutex_
  std::atomic<bool> hotkey_poll_prev_held_{false};
  // The mouse buttons held, written by the mouse hook's thread while the poll loop follows them
  // (mouse_watching_), read by the held test.
  MouseButtonsHeld mouse_held_;
  std::atomic<bool> mouse_watching_{false};

  std::mutex profile_cycle_mutex_;
  std::optional<KeyboardHook::HotkeyId> profile_cycle_hotkey_id_;  // under profile_cycle_mutex_
  Guarded<std::optional<std::string>> profile_cycle_hotkey_registered_;
  std::shared_ptr<CallbackGate> profile_cycle_gate_ = std::make_shared<CallbackGate>();

  // Made by the constructor, after the settings they read.
  std::unique_ptr<voice::ListenLoop> listen_loop_;
  std::unique_ptr<settings::MicMonitor> mic_monitor_;
  // Poll loops, captures and model installations; joined first by shutdown().
  ThreadGroup input_threads_;
};

}  // namespace quorix
