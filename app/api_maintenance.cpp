#include "app/api.h"
#include "support/value_conv.h"

namespace quorix {

void Api::_start_maintenance(const ApiServices& services) {
  settings::ConfigBackup::Hooks hooks;
  hooks.log = [this](std::string_view msg, std::string_view kind) { _log(msg, kind); };
  hooks.active_profile = [this] { return _profiles.active_id(); };
  // The archive's files are read and the import's files written under the lock that
  // serialises the command list and the profile files.
  hooks.serialise = [this](const std::function<void()>& work) {
    auto lock = _command_list.lock();
    work();
  };
  hooks.sync = file_sync_;
  _backup = std::make_unique<settings::ConfigBackup>(base_dir_, clock_, std::move(hooks));
  desktop_launchers_ = services.desktop_launchers;

  HttpClient& http = services.http ? *services.http : *_no_http;
  ProcessRunner& processes = services.processes ? *services.processes : *_no_processes;
  reset_processes_ = &processes;
  uninstall_registry_ = services.uninstall_registry;
  ollama_data_dir_ = services.ollama_data_dir;
  _updates = std::make_unique<maintenance::UpdateChecker>(
      base_dir_, http, services.desktop, services.update,
      [this](std::string_view msg, std::string_view kind) { _log(msg, kind); });
}

void Api::_start_daily_backup() {
  // 10. The daily backup, in the background; nothing waits for it.
  // A file set aside at this start goes into a backup even when today's is done.
  const bool again = _set_aside_at_start;
  _workers.spawn([this, again] { _backup->_auto_backup_config(again); });
}

Json Api::export_config(const Json& all_profiles) {
  return _backup->export_config(panel_.window(), truth_value(all_profiles));
}

Json Api::import_config() {
  Json result = _backup->import_config(panel_.window());
  if (result.value("ok", false)) {
    // The files on disk changed; the list of profiles shown follows them.
    _profiles.rescan();
  }
  return result;
}

Json Api::get_patch_notes() {
  return _updates->get_patch_notes();
}

Json Api::check_for_update() {
  return _updates->check_for_update();
}

Json Api::open_update_url(const Json& url) {
  _updates->open_update_url(url.is_string() ? url.get<std::string>() : std::string());
  return nullptr;
}

}  // namespace quorix
