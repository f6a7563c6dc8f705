#pragma once
// Api: the one controller. It builds the services, owns the run-time state not yet cut into one,
// and answers both pages: `call` runs the bridge methods of its BridgeTable, which the services
// fill with their own and app/api_bridge.cpp with those still here (the public methods without
// a leading underscore). The controller reaches the control-panel page only through the push
// channel (_push, _log, _status, _flash) and the overlay through _overlay_push.
//
// Sections, and the file that implements each:
//   Construction and fields ..................... app/api.cpp
//   Push channel (PanelChannel, app/panel_channel.h) app/api_channel.cpp
//   Panel state, error log, window, model folder  app/api_state.cpp
//   Bridge dispatcher ........................... app/api_bridge.cpp
//   Command list, its file and its edits ........ app/command_list_service.cpp
//   Recognised-text dispatch and execution
//   (DispatchService) ........................... app/dispatch_service.cpp
//   Key and mouse-button simulation, key test ... app/dispatch_keys.cpp
//   Phrase tester, typed questions .............. app/dispatch_phrase_tester.cpp
//   Profiles (ProfileService) ................... app/profile_service.cpp
//   Assistant (AssistantService) ................ app/assistant_service.cpp
//   Speech output (SpeechService) ............... app/speech_service.cpp
//   Game events ................................. app/api_game_log.cpp
//   Overlay state feed .......................... app/api_overlay.cpp
//   Overlay window .............................. app/api_overlay_window.cpp
//   Checks of typed keys and phrases ............ app/api_input_checks.cpp
//   Big profiles: CSV ........................... app/api_command_table.cpp
//   The first-run checklist ..................... app/api_checklist.cpp
//   Listening loop .............................. app/api_listening.cpp
//   Audio and listening settings, mic monitor ... app/api_audio.cpp
//   Listen hotkey, push-to-talk, profile hotkey . app/api_hotkeys.cpp
//   Mouse and joystick capture .................. app/api_capture.cpp
//   Speech-model installation ................... app/api_vosk_model.cpp
//   Backups, export, import, update check ....... app/api_maintenance.cpp
//   Reset ....................................... app/api_reset.cpp
//   Runtime components loaded after construction  app/api_listening.cpp
//
// Start-up, the main window, the tray and the desktop launcher are not part of the controller:
// app/startup.h drives them with the pieces of app/ (window_geometry, main_window_events,
// dependency_check, tray_menu, crash_handler, data_folders) and the desktop integration's
// launchers.
//
// Heavy logic lives in the subsystem folders (voice/, settings/, overlay/ ...); the methods here
// hold the state, take the locks and glue the pieces together.
//
// Threads: bridge calls arrive on the host's threads; the listen thread calls the dispatch's
// handle_text; short timers run on threads of `_workers`; each service and subsystem object
// owned here owns and joins its own threads (docs/architecture.md has the full table). The
// command list, the active profile id and the profile files are serialised by the command
// list's lock (CommandListService::lock); readers take an immutable snapshot of the list
// (commands_snapshot), so they see the old list or the new one, never half an edit.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/activity_journal.h"
#include "app/assistant_service.h"
#include "app/bridge_table.h"
#include "app/command_list_service.h"
#include "app/dispatch_service.h"
#include "app/game_log_service.h"
#include "app/panel_channel.h"
#include "app/profile_service.h"
#include "app/question_sink.h"
#include "app/speech_service.h"
#include "assistant/ai_config.h"
#include "assistant/ai_replies.h"
#include "assistant/ai_settings.h"
#include "assistant/conversation.h"
#include "assistant/server_manager.h"
#include "game_log_watcher/game_log_watcher.h"
#include "input/hotkey_value.h"
#include "input/joystick_access.h"
#include "maintenance/update_check.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_feed.h"
#include "platform/audio_capture.h"
#include "platform/desktop_integration.h"
#include "platform/http_client.h"
#include "platform/joystick.h"
#include "platform/keyboard_hook.h"
#include "platform/mouse_hook.h"
#include "platform/process.h"
#include "platform/speech_recognizer.h"
#include "platform/synthetic_input.h"
#include "platform/uninstall_registry.h"
#include "platform/web_view.h"
#include "settings/backup.h"
#include "settings/mic_monitor.h"
#include "settings/profiles.h"
#include "speech/piper_install.h"
#include "speech/speech_worker.h"
#include "support/clock.h"
#include "support/data_file.h"
#include "support/event.h"
#include "support/file_sync.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/thread_group.h"
#include "voice/command.h"
#include "voice/listen_loop.h"
#include "voice/matching.h"
#include "voice/mic_signal.h"

namespace quorix {

class ErrorLog;

// What the controller is given by start-up (and by tests): the data folder and the platform
// facilities. A null facility is a missing one.
struct ApiServices {
  std::filesystem::path base_dir;
  Clock* clock = nullptr;                // required
  ErrorLog* error_log = nullptr;         // null: error records are discarded
  SyntheticInput* input = nullptr;       // null: the synthetic-input facility is missing
  ScanCodeSender* scan_codes = nullptr;  // null: raw scan codes are dropped
  std::ostream* diagnostics = nullptr;   // the standard error stream; null: std::cerr
  // Flushes every save of the player's data to the disk; null: saves are atomic but may not
  // survive a power cut (tests).
  FileSync* file_sync = nullptr;
  // Ends the process at once with the status, without clean-up (close_application).
  std::function<void(int status)> exit_process;
  // Where and how game-log watchers look (the handle is set by the controller).
  GameLogWatcherOptions game_log_options;
  ProcessRunner* processes = nullptr;  // child processes (speech engine, player, server tool)
  HttpClient* http = nullptr;          // null: every download and server call fails cleanly
  // The speech worker serves the queue from construction on; tests that only look at what is
  // queued leave it stopped.
  bool start_speech_worker = true;
  double speech_synthesis_timeout_s = 60.0;
  speech::PiperInstallerConfig piper_install;  // base_dir is filled in by the controller
  // The language-model server: its address (a setting, loopback by default), its time limits,
  // the tool's fallback places; base_dir is filled in by the controller.
  assistant::ServerManagerSettings ollama;
  // Windows: the server's installer steps (download, then the system's signature check); null:
  // the page shows the manual installation.
  assistant::OllamaInstallerSteps* ollama_installer = nullptr;
  // The maker's update server (its manifest is /version.json there); empty: no check is made.
  maintenance::UpdateSettings update;
  // The daily backup runs on a thread of its own from construction on; tests that do not look
  // at backups leave it out.
  bool start_daily_backup = true;
  // The desktop the program runs on: opens the update's address, says how a WAV file is played;
  // null: neither can be done (the features say so).
  DesktopIntegration* desktop = nullptr;
  // The launchers an installed build keeps in the applications menu and on the desktop; the
  // reset removes them.
  std::vector<std::filesystem::path> desktop_launchers;
  // Windows: the system's list of installed programs, where the reset finds the language-model
  // server's uninstaller; null: that removal is left to the player.
  UninstallRegistry* uninstall_registry = nullptr;
  // The server's data folder (its models), which that removal deletes; empty: left alone.
  std::filesystem::path ollama_data_dir;
  // Listening and input facilities; null: missing (the features that need one say so).
  KeyboardHook* keyboard_hook = nullptr;  // listen hotkey held test, profile-cycle hotkey
  MouseHook* mouse_hook = nullptr;        // mouse-button capture
  JoystickLayer* joysticks = nullptr;     // joystick hotkeys and capture
  AudioCapture* audio_capture = nullptr;  // microphone streams and device list
  SpeechEngine* speech_engine = nullptr;  // loads speech models and makes recognisers
  // Scheme and host of the speech-model repository (the paths are those of VOSK_MODELS);
  // empty: VOSK_MODEL_HOST_DEFAULT.
  std::string vosk_model_host;
};

// The answer of a bridge call: a JSON value, or a failure that rejects the page's promise
// (an unknown method, or an operation that failed, such as a save that could not be written).
using BridgeResult = BridgeAnswer;

// The speech-recognition models the control panel offers.
struct VoskModel {
  const char* id;
  const char* label;
  const char* description;
  const char* url_path;
};
inline constexpr const char* VOSK_MODEL_HOST_DEFAULT = "https://alphacephei.com";
extern const std::vector<VoskModel> VOSK_MODELS;

inline constexpr const char* MODEL_DIR_NAME = "model";

// Valid speech-recognition model folder: not empty, an existing folder with "am" and "conf".
bool model_folder_is_valid(const std::filesystem::path& path);

class Api {
 public:
  static constexpr double CLOSE_DELAY_SECONDS = 0.3;

  explicit Api(ApiServices services);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // ---- Push channel (any thread) ----
  void _push(std::string_view script);
  // A journal line: kept in the controller's journal and pushed as appendLog(msg, kind, meta),
  // meta being its `id` and `time`; an error line is also written to erreurs.log.
  void _log(std::string_view msg, std::string_view kind = "info");
  void _status(std::string_view status, std::string_view label,
               std::optional<std::string> sub = std::nullopt);
  void _flash(std::size_t index);

  // ---- Panel state, error log, window, model folder ----
  void set_window(WebViewWindow* window);
  // The panel's state. Besides the keys the page draws from, `dataNotices`: what the program
  // could not read and set aside since it started, and what it uses instead (French texts,
  // oldest first; each also went to erreurs.log when it happened).
  Json get_state();
  std::vector<std::string> data_notices() const { return _data_notices.get(); }
  // Writes a line that the page itself showed as an error to erreurs.log, and keeps it in the
  // journal for the pages that connect later.
  Json log_error(const Json& msg);
  // The journal's last lines (at most 500), oldest first: `id`, `time`, `text`, `kind`.
  Json journal_lines() const;
  // Empties the journal (the panel's "Vider"); answers `ok` true.
  Json journal_clear();
  Json close_application();
  Json browse_model();
  std::string get_app_version() const;
  std::filesystem::path model_path() const { return model_path_.get(); }
  bool _hotkey_module_available() const;

  // ---- Bridge dispatcher ----
  // Runs the bridge method `method` with the page's positional arguments (a JSON array;
  // anything else counts as no arguments). Missing arguments take their defaults.
  BridgeResult call(std::string_view method, const Json& args);
  std::vector<std::string> bridge_method_names() const;

  // ---- Command list (CommandListService, app/command_list_service.h) ----
  // The list, its snapshots, its file and the panel's edits.
  CommandListService& command_list() { return _command_list; }
  ProfileService& profiles() { return _profiles; }
  std::shared_ptr<const CommandSnapshot> commands_snapshot() const {
    return _command_list.snapshot();
  }
  Json commands() const { return _command_list.items(); }

  // ---- Dispatch (DispatchService, app/dispatch_service.h) ----
  // Recognised text, the keys it presses, the phrase tester, typed questions, the key test.
  DispatchService& dispatch() { return *dispatch_; }

  // ---- Big profiles: CSV (app/api_command_table.cpp) ----
  // The list to a CSV file chosen in a save dialog: `ok`, `path`, `shownPath`, `count`.
  Json export_commands_csv();
  // A CSV file chosen in an open dialog, read but not added: `ok`, `file`, `items`,
  // `commands`, `sections`, the rows `skipped` and the `warnings` (each `line`, `message`).
  Json import_commands_csv();

  // ---- The first-run checklist (app/api_checklist.cpp) ----
  static constexpr const char* CHECKLIST_FILE = "checklist.json";
  // What the player marked: `done` and `later` (items "mic", "mode", "speech", "assistant"),
  // and whether the list is `hidden`.
  Json checklist_get();
  // Marks an item "done", "later" or neither (any other state), or hides the list (item
  // "hidden", state true or false); answers the checklist. A failed save fails the call.
  Json checklist_mark(const Json& item, const Json& state);

  // ---- Assistant settings, conversation and server (AssistantService) ----
  AssistantService& assistant() { return *assistant_; }

  // ---- Speech output and speech engine (SpeechService) ----
  SpeechService& speech() { return *speech_; }

  // ---- Backups, export and import, update check ----
  Json export_config(const Json& all_profiles = false);
  Json import_config();
  Json get_patch_notes();
  Json check_for_update();
  Json open_update_url(const Json& url);

  // ---- Reset ----
  // Whether the reset can uninstall the language-model server (its registered uninstaller and
  // service are Windows things); elsewhere the page does not offer it.
  static bool server_uninstall_available();
  // Starts the reset thread and answers at once; the process ends with status 0 at its end.
  Json reset_application(const Json& remove_ollama = false);
  void _reset_application_thread(bool remove_ollama);
  void _remove_desktop_shortcut();
  void _uninstall_ollama();
  void _reset_error_log_file();
  void _reset_config_files_and_state();

  // ---- Game events ----
  Json set_game_log_enabled(const Json& enabled);
  Json set_game_log_announce(const Json& enabled);
  Json set_game_log_player_handle(const Json& handle);
  Json stop_game_log_watcher();
  // Where Game.log is, as the player says: a file, or a folder that holds it (a LIVE folder);
  // empty or null goes back to looking in the usual places. Answers {ok, path, exists}.
  Json set_game_log_path(const Json& path);
  // A dialog to choose it (an open dialog on the desktop, a typed folder in a browser); then
  // set_game_log_path. Null when cancelled.
  Json browse_game_log();
  // Runs on the watcher's thread.
  void _on_game_event(const Json& event);
  // The game-state block for the assistant's prompt ("" without a watcher or facts).
  std::string _game_state_block() const;
  bool game_log_watcher_set() const;

  // ---- Overlay state feed ----
  void _overlay_set_mic(const Json& active);
  void _overlay_set_listening(const Json& active);
  void _overlay_set_phrase(std::string_view text);
  void _overlay_set_ai(std::string_view text);
  void _overlay_set_zone(std::string_view text);
  void _overlay_set_last_command(std::string_view text);
  void _overlay_push(std::string_view script);
  void _push_overlay_full_state();
  Json overlay_last_state() const { return _overlay_last_state.last_state(); }
  // Sets the overlay window (not owned) and whether it is on, as the window's code does (tests).
  void _set_overlay_window(WebViewWindow* window, bool enabled);

  // ---- Overlay window (app/api_overlay_window.cpp) ----
  static constexpr double OVERLAY_RECREATE_GRACE_S = 0.6;
  static constexpr const char* OVERLAY_PAGE = "overlay.html";
  // The web-view host that creates windows; null until start-up has loaded it.
  void set_host(WebViewHost* host);
  Json overlay_get_state();
  Json overlay_set_enabled(const Json& enabled);
  Json overlay_set_edit_mode(const Json& editable);
  Json overlay_start_native_drag();
  Json overlay_report_error(const Json& message);
  void _create_overlay_window(std::optional<bool> transparent = std::nullopt,
                              std::optional<bool> edit_mode = std::nullopt);
  void _destroy_overlay_window();
  void _finalize_overlay_window();
  // The main window's closing: the program really ends, the overlay goes with it and its file
  // keeps saying it was on.
  void _close_overlay_for_exit();
  bool overlay_saved_enabled() const { return _overlay_saved_enabled; }

  // ---- Checks of typed keys and phrases (app/api_input_checks.cpp) ----
  // A key string as the panel would store it for `use` ("command", "hotkey" for the listen
  // hotkey, "profile_hotkey"): `ok`, `keys`, the `unknown` names with their `nearest` known
  // ones, `notes` on how it was read, and the French `message` of a refusal (or null).
  Json check_keys(const Json& text, const Json& use = "command");
  // The names each use knows (`command`, `hotkey`), for marking stored keys.
  Json key_names();
  // A phrase (or, with a synonym index, a synonym) of the command at `index` (null: a new one)
  // against the other commands: `text` trimmed, `empty`, the `conflicts` (index, phrase,
  // whether it comes `earlier`), and the French warning `message` (or null).
  Json check_phrase(const Json& text, const Json& index = nullptr,
                    const Json& synonym_index = nullptr);
  // The commands that cannot fire through one of their triggers, taken by an earlier one:
  // `index`, `by`, `trigger`.
  Json command_conflicts();

  // ---- Listening, audio settings, hotkeys, captures, speech-model installer ----
  // Names of the input facilities in the "missing module" messages: what they do, as the
  // start-up check names them, whichever backend this session would use.
  static constexpr const char* KEYBOARD_HOOK_COMPONENT = "touches globales";
  static constexpr const char* MOUSE_HOOK_COMPONENT = "détection clic global";
  // Listening (app/api_listening.cpp): the listening runs live in `_listen_loop`; the signal
  // settings that the audio callback reads on every block in `_mic_signal`.
  Json start_listening(const Json& model_path);
  Json stop_listening();
  void _set_mic_gate(bool open_);
  bool mic_gate_open() const { return _mic_signal.mic_gate_open.load(); }
  // Audio and listening settings (app/api_audio.cpp); each setter answers the value in force.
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
  void _persist_audio_config();
  std::optional<int> _resolve_input_device();
  Json _listen_settings_payload() const;
  settings::AudioConfig audio_settings() const;
  // Listen hotkey and profile-cycle hotkey (app/api_hotkeys.cpp).
  Json set_profile_cycle_hotkey(const Json& key);
  void _sync_hotkey_poll();
  void _register_profile_cycle_hotkey();
  // Takes the profile-cycle hotkey off the hook, if it is on; _profile_cycle_mutex held.
  void _remove_profile_cycle_hotkey_locked();
  // Called by the poll pass, under _hotkey_poll_mutex.
  std::optional<bool> _hotkey_is_held();
  std::string _hotkey_display_label() const;
  bool hotkey_poll_running() const;
  // Mouse and joystick button capture (app/api_capture.cpp); results arrive as pushes.
  // `for_hotkey`: the side buttons count too (they make listen hotkeys, not command keys).
  Json capture_mouse_button(const Json& for_hotkey = false);
  Json cancel_mouse_capture();
  Json list_joysticks();
  Json capture_joystick_button();
  Json cancel_joystick_capture();
  // Speech-model installer (app/api_vosk_model.cpp).
  Json download_vosk_model(const Json& model_key);
  void _push_vosk_progress(int percent, std::string_view message);
  // Waits for the listening runs, captures and installations started so far (tests).
  void join_input_threads_for_tests();

  bool listening() const { return listening_; }
  // "grammar" or "free": the recognition mode of the listening run once its model is loaded,
  // else the one the model folder would give; null without a valid model folder or without
  // the recognition library.
  Json _recognition_mode_payload(std::optional<voice::RecognitionMode> run_mode) const;
  // The grammar's groups for the current command list and assistant's name, made again only
  // when either changed (listen threads).
  std::shared_ptr<const std::vector<voice::GrammarGroup>> _grammar_groups();
  // Whether a recognised text holds the wake word as a whole word.
  bool _is_addressed_to_assistant(std::string_view text) const;

  // ---- Runtime components ----
  // The optional input facilities, when start-up loads them after the controller was built:
  // every use tests for a missing one, so until then the features that need one say so.
  // A null member leaves the facility as it is. Called once, before the hotkeys are synced.
  struct RuntimeComponents {
    SyntheticInput* input = nullptr;
    ScanCodeSender* scan_codes = nullptr;
    KeyboardHook* keyboard_hook = nullptr;
    MouseHook* mouse_hook = nullptr;
    JoystickLayer* joysticks = nullptr;
  };
  void _import_runtime_components(const RuntimeComponents& components);

  // Waits for the short-lived threads started so far, the dispatch's holds, repetitions and key
  // test among them (tests).
  void join_workers_for_tests() {
    if (dispatch_) dispatch_->join_workers_for_tests();
    _workers.join_finished_for_tests();
  }

 private:
  // Adds the bridge methods the controller still answers itself (app/api_bridge.cpp).
  void _register_bridge_methods();
  void _start_maintenance(const ApiServices& services);
  void _start_daily_backup();
  // Start-up pieces for files that cannot be read: leftovers of interrupted saves and imports
  // go, unusable settings files are set aside before their readers see them.
  void _recover_data_files();
  void _set_aside_unusable(std::string_view file_name, JsonTop expected,
                           std::string_view used_instead);
  // Renames an unusable file beside itself; the notice says where, or that it could not move.
  // `shown_name` names it in the notice ("commands.json", "profiles/p1.json").
  std::string _set_aside_notice(const std::filesystem::path& file, const std::string& shown_name,
                                const std::string& reason);
  // Records a notice: erreurs.log at once, the panel through get_state.
  void _data_notice(const std::string& text);
  std::ostream& _diagnostics() const;

  // ---- Services ----
  // Every bridge method by name: filled by the constructor, before any call, then only read.
  BridgeTable _bridge;
  std::filesystem::path base_dir_;
  ActivityJournal _journal;
  Clock& clock_;
  ErrorLog* error_log_ = nullptr;
  std::ostream* diagnostics_ = nullptr;
  std::function<void(int)> exit_process_;
  FileSync* file_sync_ = nullptr;
  // What start-up (and later reads) set aside, for the panel.
  Guarded<std::vector<std::string>> _data_notices;
  // A file was set aside at this start: the day's backup runs again to keep it.
  bool _set_aside_at_start = false;

  // ---- Commands and listening ----
  // The list, its snapshots and its lock, which also serialises the profiles ("the list's
  // lock" below).
  CommandListService _command_list;
  // The profiles, the active one and the list of readable ones; saves of the list mirror into
  // the active profile through it.
  ProfileService _profiles;
  Guarded<std::filesystem::path> model_path_;
  std::atomic<bool> listening_{false};
  Event stop_event;
  PanelChannel panel_;  // the main window and the pushes to it

  // ---- Assistant and game log ----
  // The assistant's settings (the game log's switches among them), the conversation, the
  // reply and server threads; made at construction, before the game log that reads them.
  std::unique_ptr<AssistantService> assistant_;
  // What recognised text becomes: the cooldowns, the question wait, the synthetic input and
  // the threads of holds, repetitions and the key test; made at construction, once the
  // assistant it asks exists (declared after it, so it goes first).
  std::unique_ptr<DispatchService> dispatch_;
  std::unique_ptr<GameLogService> game_log_;  // made at construction, before any use

  // ---- Audio, listening mode and hotkeys ----
  Guarded<std::optional<std::string>> input_device_name_;
  Guarded<std::string> listen_mode_{"always"};
  Guarded<std::optional<std::string>> listen_hotkey_;
  Guarded<std::string> kb_layout_{"azerty_fr"};
  Guarded<std::optional<std::string>> profile_cycle_hotkey_;
  Guarded<std::optional<std::string>> _profile_cycle_hotkey_registered;
  std::atomic<bool> _hotkey_poll_prev_held{false};
  Event _joystick_capture_stop;
  Event _mouse_capture_stop;

  // ---- Speech ----
  std::unique_ptr<ProcessRunner> _no_processes;  // stands in when no runner was given
  std::unique_ptr<HttpClient> _no_http;          // stands in when no client was given
  // The speech worker and the engine's installer; made at construction, after the assistant
  // whose settings it reads.
  std::unique_ptr<SpeechService> speech_;
  std::unique_ptr<settings::ConfigBackup> _backup;
  std::vector<std::filesystem::path> desktop_launchers_;
  // What the reset's removal of the server uses (see ApiServices).
  ProcessRunner* reset_processes_ = nullptr;
  UninstallRegistry* uninstall_registry_ = nullptr;
  std::filesystem::path ollama_data_dir_;
  std::unique_ptr<maintenance::UpdateChecker> _updates;

  // ---- Overlay ----
  // The window pointer, the saved position and whether the host has the native window are
  // read and written whole under _overlay_mutex, never held while calling the host.
  std::shared_ptr<WebViewWindow> _current_overlay_window() const;
  bool _is_current_overlay(const WebViewWindow& window) const;
  void _on_overlay_loaded(WebViewWindow& window);
  void _on_overlay_moved(WebViewWindow& window, int x, int y);
  void _on_overlay_closed(WebViewWindow& window);
  // Saves whether the overlay is on (a window exists) and its position. Saves are serialised
  // (_overlay_save_mutex) and each writes the state as it is when its turn comes, so two saves
  // from the create, move, close and destroy paths at once leave the file with the last state.
  void _save_overlay_config();
  std::atomic<WebViewHost*> _host{nullptr};
  std::mutex _overlay_save_mutex;
  mutable std::mutex _overlay_mutex;
  std::mutex _overlay_create_mutex;
  std::shared_ptr<WebViewWindow> _overlay_window;  // under _overlay_mutex
  bool _overlay_handle_known = false;              // under _overlay_mutex
  std::atomic<bool> overlay_enabled_{false};
  std::atomic<bool> overlay_edit_mode_{false};
  std::atomic<bool> _overlay_recreating{false};
  std::atomic<bool> _app_closing{false};
  bool _overlay_saved_enabled = false;  // read once from the file by the constructor
  std::optional<overlay::OverlayPosition> _overlay_saved_pos;  // under _overlay_mutex
  overlay::OverlayFeed _overlay_last_state;

  // ---- Listening, audio settings, hotkeys, captures ----
  void _start_listening_parts(const ApiServices& services);
  void _hotkey_poll_loop(const std::shared_ptr<Event>& stop);
  void _hotkey_poll_pass(const Event& stop, bool joystick_value, bool& warned,
                         std::optional<ScopedMouseHook>& mouse_watch, bool& mouse_warned);
  // Under _hotkey_poll_mutex: follows the mouse buttons while the listen hotkey names one.
  void _watch_mouse_buttons(std::optional<ScopedMouseHook>& mouse_watch, bool& mouse_warned);
  void _mouse_capture_thread(bool for_hotkey);
  void _joystick_capture_thread();
  void _download_vosk_model_thread(const VoskModel& model);
  void _stop_input_parts();
  std::atomic<KeyboardHook*> keyboard_hook_{nullptr};
  std::atomic<MouseHook*> mouse_hook_{nullptr};
  std::atomic<JoystickLayer*> joystick_layer_{nullptr};  // also behind _joystick_access
  AudioCapture* audio_capture_ = nullptr;
  SpeechEngine* speech_engine_ = nullptr;
  std::atomic<voice::Reactivity> _reactivity{voice::DEFAULT_REACTIVITY};
  // The grammar's groups and what they were made of. Only listen threads use them, but an
  // ending run's thread may still ask beside a newer one's.
  std::mutex _grammar_mutex;
  std::shared_ptr<const CommandSnapshot> _grammar_snapshot;  // under _grammar_mutex
  std::string _grammar_wake_word;                            // under _grammar_mutex
  std::shared_ptr<const std::vector<voice::GrammarGroup>> _grammar_groups_made;  // same
  HttpClient* vosk_http_ = nullptr;
  std::atomic<bool> _vosk_installing{false};  // one installation at a time
  std::string vosk_model_host_;
  std::unique_ptr<JoystickAccess> _joystick_access;
  voice::MicSignal _mic_signal;
  // Serialises the audio setters with their save, so the file follows the last change.
  std::mutex _audio_config_mutex;
  std::unique_ptr<voice::SpeechActivity> _speech_activity;
  std::unique_ptr<voice::ListenLoop> _listen_loop;
  std::unique_ptr<settings::MicMonitor> _mic_monitor;
  // The live poll loop's own stop flag (null: none). Every pass runs under the mutex and
  // first tests its flag, so a loop told to stop never acts beside a newer one.
  mutable std::mutex _hotkey_poll_mutex;
  std::shared_ptr<Event> _hotkey_poll_token;
  ListenHotkeyCache _hotkey_poll_parsed;  // under _hotkey_poll_mutex
  // The mouse buttons held, written by the mouse hook's thread while the poll loop follows them
  // (_mouse_watching), read by the held test.
  MouseButtonsHeld _mouse_held;
  std::atomic<bool> _mouse_watching{false};
  // The registered profile-cycle hotkey, and the gate that its callback passes to reach the
  // controller (shut by the destructor, so a late callback never runs into a dead one).
  struct HotkeyCallbackGate {
    std::mutex mutex;
    bool open = true;
  };
  std::mutex _profile_cycle_mutex;
  std::optional<KeyboardHook::HotkeyId> _profile_cycle_hotkey_id;
  std::shared_ptr<HotkeyCallbackGate> _profile_cycle_gate = std::make_shared<HotkeyCallbackGate>();
  // The same for the overlay window's events, which the host delivers on its own thread.
  std::shared_ptr<HotkeyCallbackGate> _overlay_events_gate = std::make_shared<HotkeyCallbackGate>();
  // Poll loops, captures and model installations; joined at the start of the destructor.
  ThreadGroup _input_threads;

  std::mutex _checklist_mutex;  // one change of checklist.json at a time
  // Short-lived threads (the reset, the backup, the exit and overlay timers); last member, so
  // it is joined first.
  ThreadGroup _workers;
};

}  // namespace quorix
