#pragma once
// Api: the one controller. It builds the services, owns the run-time state not yet cut into one,
// and answers both pages: `call` runs the bridge methods of its BridgeTable, which the services
// fill with their own and app/api_bridge.cpp with those still here (the public methods without
// a leading underscore). The controller reaches the control-panel page only through the push
// channel (_push, _log, _status, _flash) and the overlay through its OverlayService.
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
//   Overlay feed and window (OverlayService) .... app/overlay_service.cpp
//   Checks of typed keys and phrases ............ app/api_input_checks.cpp
//   Big profiles: CSV ........................... app/api_command_table.cpp
//   Listening (ListeningService) ................ app/listening_service.cpp
//     audio settings, mic monitor ............... app/listening_audio.cpp
//     listen hotkey, push-to-talk, profile hotkey app/listening_hotkeys.cpp
//     mouse and joystick capture ................ app/listening_capture.cpp
//     speech-model installation ................. app/speech_model_install.cpp
//   Backups, export, import, update check, first-run checklist (MaintenanceService)
//                                                 app/maintenance_service.cpp
//   Reset (ResetService) ........................ app/reset_service.cpp
//   Both made; what the reset asks of Api ....... app/api_maintenance.cpp, app/api_reset.cpp
//   Runtime components loaded after construction  app/api.cpp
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
#include "app/listening_service.h"
#include "app/maintenance_service.h"
#include "app/overlay_service.h"
#include "app/panel_channel.h"
#include "app/profile_service.h"
#include "app/question_sink.h"
#include "app/reset_service.h"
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
  // The web-view host that creates windows (the overlay's) and says whether dialogs are
  // native; null until start-up has loaded it.
  void set_host(WebViewHost* host);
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

  // ---- Bridge dispatcher ----
  // Runs the bridge method `method` with the page's positional arguments (a JSON array;
  // anything else counts as no arguments). Missing arguments take their defaults.
  BridgeResult call(std::string_view method, const Json& args);
  std::vector<std::string> bridge_method_names() const;

  // ---- Command list (CommandListService, app/command_list_service.h) ----
  // The list, its snapshots, its file and the panel's edits.
  CommandListService& command_list() { return _command_list; }
  ProfileService& profiles() { return _profiles; }
  // The overlay's feed and window.
  OverlayService& overlay() { return overlay_; }
  // Backups, export and import, the update check, the first-run checklist.
  MaintenanceService& maintenance() { return *maintenance_; }
  ResetService& reset() { return *reset_; }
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

  // ---- Assistant settings, conversation and server (AssistantService) ----
  AssistantService& assistant() { return *assistant_; }

  // ---- Speech output and speech engine (SpeechService) ----
  SpeechService& speech() { return *speech_; }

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
  // (ListeningService, app/listening_service.h)
  ListeningService& listening_service() { return *listening_service_; }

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
  void _start_listening(const ApiServices& services);
  // Makes the maintenance and reset services and adds their bridge methods.
  void _start_maintenance(const ApiServices& services);
  void _start_daily_backup();
  // What the reset asks of the controller (app/api_reset.cpp).
  ResetHost _reset_host();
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

  // ---- Speech ----
  std::unique_ptr<ProcessRunner> _no_processes;  // stands in when no runner was given
  std::unique_ptr<HttpClient> _no_http;          // stands in when no client was given
  // The speech worker and the engine's installer; made at construction, after the assistant
  // whose settings it reads.
  std::unique_ptr<SpeechService> speech_;
  // ---- Maintenance and reset ----
  // Made by _start_maintenance; the reset's thread is stopped first by the destructor.
  std::unique_ptr<MaintenanceService> maintenance_;
  std::unique_ptr<ResetService> reset_;

  // ---- Overlay ----
  std::atomic<WebViewHost*> _host{nullptr};
  // The feed and the window; after the journal and the panel, which its lines reach.
  OverlayService overlay_;

  // ---- Listening, audio settings, hotkeys, captures ----
  // What the listen thread asks of the speech output, for the listening service.
  std::unique_ptr<voice::SpeechActivity> speech_activity_;
  // Made at construction (its step), before any call; shut down first by the destructor.
  std::unique_ptr<ListeningService> listening_service_;

  // Short-lived threads (the exit's timer); last member, so it is joined first.
  ThreadGroup _workers;
};

}  // namespace quorix
