
#include "app/api.h"
#include "app/error_log.h"
#include "settings/command_editing.h"
#include "support/json_file.h"
#include "support/regex.h"
#include "support/text.h"

namespace quorix {
namespace fs = std::filesystem;

bool model_folder_is_valid(const fs::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_directory(path, ec) && fs::is_directory(path / "am", ec) &&
         fs::is_directory(path / "conf", ec);
}

std::string read_app_version(const fs::path& patch_notes_file) {
  static const Regex VERSION_LINE(R"(^v([0-9]+\.[0-9]+(?:\.[0-9]+)?))");
  std::string text;
  try {
    text = read_file_bytes(patch_notes_file);
  } catch (const std::exception&) {
    return APP_VERSION_FALLBACK;
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  text = drop_invalid_utf8(text);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (auto m = VERSION_LINE.match_prefix(line)) return *m->group(1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return APP_VERSION_FALLBACK;
}

void Api::set_window(WebViewWindow* window) {
  _window.store(window);
}

std::string Api::get_app_version() const {
  return read_app_version(base_dir_ / PATCH_NOTES_FILE_NAME);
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
  state["modelPath"] = model.string();
  state["listening"] = listening_.load();
  state["modelReady"] = model_folder_is_valid(model);
  state["availableVoskModels"] = std::move(models);
  state["listenMode"] = listen_mode_.get();
  state["listenHotkey"] = optional_text(listen_hotkey_.get());
  state["listenHotkeyAvailable"] = _hotkey_module_available();
  state["kbLayout"] = kb_layout_.get();
  state["appVersion"] = get_app_version();
  state["profiles"] = list_profiles();
  state["activeProfile"] = optional_text(active_profile_id());
  state["profileCycleHotkey"] = optional_text(profile_cycle_hotkey_.get());
  return state;
}

Json Api::log_error(const Json& msg) {
  if (error_log_) error_log_->error(settings::argument_text(msg));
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
  WebViewWindow* window = _window.load();
  if (!window) return nullptr;
  auto answer = window->create_file_dialog(DialogRequest{DialogKind::Folder, {}, {}, {}});
  if (!answer || answer->empty() || answer->front().empty()) return nullptr;
  model_path_.set(fs::path(answer->front()));
  return answer->front();
}

}  // namespace quorix
