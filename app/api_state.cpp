
/*
 * Answers the page's general calls: the state it draws itself from, its error reports, the closing
 * of the application and the choice of a model folder. The window given to set_window decides what
 * some of them can do: without it log_error skips the journal and browse_model answers null.
 */
#include <optional>
#include <string>

#include "app/api.h"
#include "app/error_log.h"
#include "settings/command_editing.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "support/text.h"

namespace quorix {
namespace fs = std::filesystem;

void Api::set_window(WebViewWindow* window) {
  panel_.set_window(window);
}

void Api::set_host(WebViewHost* host) {
  _host = host;
}

Json Api::get_state() {
  auto optional_text = [](const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
  };
  ListeningService& listening = *listening_service_;
  // Audio settings and model path are read once, so the entries taken from them agree with each
  // other. The other entries are separate reads, and a change made meanwhile may show in some and
  // not in others.
  const settings::AudioConfig audio = listening.audio_settings();
  fs::path model = listening.model_path();
  Json state = Json::object();
  state["commands"] = commands();
  state["modelPath"] = path_to_utf8(model);
  state["listening"] = listening.listening();
  state["modelReady"] = model_folder_is_valid(model);
  state["availableVoskModels"] = listening.available_models();
  state["listenMode"] = audio.listen_mode;
  state["listenHotkey"] = optional_text(audio.listen_hotkey);
  state["listenHotkeyAvailable"] = listening.hotkey_module_available();
  state["kbLayout"] = audio.kb_layout;
  state["appVersion"] = maintenance_->app_version();
  state["profiles"] = _profiles.entries();
  state["activeProfile"] = optional_text(_profiles.active_id());
  state["profileCycleHotkey"] = optional_text(audio.profile_cycle_hotkey);
  state["dataNotices"] = _data_notices.get();
  state["reactivity"] = audio.reactivity;
  state["recognitionMode"] = listening.recognition_mode_payload();
  state["serverUninstall"] = ResetService::server_uninstall_available();
  return state;
}

Json Api::log_error(const Json& msg) {
  const std::string text = settings::argument_text(msg);
  // The error log takes the text with or without a window. The page gets ok in each case.
  if (error_log_) error_log_->error(text);
  if (panel_.window()) _journal.add(text, "error", clock_.now_s());
  return Json{{"ok", true}};
}

Json Api::close_application() {
  // The page gets its answer first; the process then ends without closing handlers or saves.
  _workers.after_s(clock_, CLOSE_DELAY_SECONDS, [this] {
    // Tested when the delay has run out, after the page was already told ok.
    if (exit_process_) exit_process_(0);
  });
  return Json{{"ok", true}};
}

Json Api::browse_model() {
  // Before the window there is nothing to open the dialog over: nothing chosen.
  WebViewWindow* window = panel_.window();
  if (!window) return nullptr;
  // Without a choice the model path stays as it was and the page gets null.
  const std::optional<std::string> chosen = PanelChannel::first_choice(
      window->file_dialog(DialogRequest{DialogKind::Folder, {}, {}, {}}));
  if (!chosen) return nullptr;
  listening_service_->set_model_path(path_from_utf8(*chosen));
  return *chosen;
}

}  // namespace quorix
