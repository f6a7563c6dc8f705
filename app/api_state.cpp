
#include "app/api.h"
#include "app/error_log.h"
#include "settings/command_editing.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "support/text.h"

namespace quorix {
namespace fs = std::filesystem;

bool model_folder_is_valid(const fs::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_directory(path, ec) && fs::is_directory(path / "am", ec) &&
         fs::is_directory(path / "conf", ec);
}

void Api::set_window(WebViewWindow* window) {
  panel_.set_window(window);
}

void Api::set_host(WebViewHost* host) {
  _host = host;
}

Json Api::get_state() {
  Json models = Json::array();
  for (const auto& m : VOSK_MODELS) {
    models.push_back({{"id", m.id},
                      {"label", m.label},
                      {"description", m.description},
                      {"url", vosk_model_host_ + m.url_path}});
  }
  auto optional_text = [](const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
  };
  fs::path model = model_path_.get();
  Json state = Json::object();
  state["commands"] = commands();
  state["modelPath"] = path_to_utf8(model);
  state["listening"] = listening_.load();
  state["modelReady"] = model_folder_is_valid(model);
  state["availableVoskModels"] = std::move(models);
  state["listenMode"] = listen_mode_.get();
  state["listenHotkey"] = optional_text(listen_hotkey_.get());
  state["listenHotkeyAvailable"] = _hotkey_module_available();
  state["kbLayout"] = kb_layout_.get();
  state["appVersion"] = maintenance_->app_version();
  state["profiles"] = _profiles.entries();
  state["activeProfile"] = optional_text(_profiles.active_id());
  state["profileCycleHotkey"] = optional_text(profile_cycle_hotkey_.get());
  state["dataNotices"] = _data_notices.get();
  state["reactivity"] = voice::reactivity_text(_reactivity.load());
  state["recognitionMode"] = _recognition_mode_payload(_listen_loop->recognition_mode());
  state["serverUninstall"] = ResetService::server_uninstall_available();
  return state;
}

Json Api::log_error(const Json& msg) {
  const std::string text = settings::argument_text(msg);
  if (error_log_) error_log_->error(text);
  if (panel_.window()) _journal.add(text, "error", clock_.now_s());
  return Json{{"ok", true}};
}

Json Api::close_application() {
  // The page gets its answer first; the process then ends without closing handlers or saves.
  _workers.after_s(clock_, CLOSE_DELAY_SECONDS, [this] {
    if (exit_process_) exit_process_(0);
  });
  return Json{{"ok", true}};
}

Json Api::browse_model() {
  WebViewWindow* window = panel_.window();
  if (!window) return nullptr;
  const DialogOutcome outcome = window->file_dialog(DialogRequest{DialogKind::Folder, {}, {}, {}});
  if (outcome.failed()) {
    // Shown to the player rather than taken for a cancel.
    const std::string text = "Boîte de dialogue impossible à ouvrir : " + outcome.error;
    _log("[Erreur] " + text, "error");
    return Json{{"ok", false}, {"error", text}};
  }
  const auto& answer = outcome.paths;
  if (!answer || answer->empty() || answer->front().empty()) return nullptr;
  model_path_.set(path_from_utf8(answer->front()));
  return answer->front();
}

}  // namespace quorix
