#include "app/api.h"

namespace quorix {

void Api::_start_maintenance(const ApiServices& services) {
  const auto log = [this](std::string_view msg, std::string_view kind) { _log(msg, kind); };
  HttpClient& http = services.http ? *services.http : *_no_http;
  maintenance_ = std::make_unique<MaintenanceService>(
      base_dir_, clock_, file_sync_,
      MaintenanceService::Updates{http, services.desktop, services.update}, _command_list,
      _profiles, panel_, log);
  maintenance_->register_bridge_methods(_bridge);

  ProcessRunner& processes = services.processes ? *services.processes : *_no_processes;
  reset_ = std::make_unique<ResetService>(
      ResetService::Settings{
          .base_dir = base_dir_,
          .model_dir = base_dir_ / MODEL_DIR_NAME,
          .desktop_launchers = services.desktop_launchers,
          .uninstall_registry = services.uninstall_registry,
          .server_data_dir = services.ollama_data_dir,
          .exit_process = exit_process_,
      },
      clock_, processes, error_log_, _reset_host(), log);
  reset_->register_bridge_methods(_bridge);
}

void Api::_start_daily_backup() {
  // 10. The daily backup, in the background; nothing waits for it.
  // A file set aside at this start goes into a backup even when today's is done.
  maintenance_->start_daily_backup(_set_aside_at_start);
}

}  // namespace quorix
