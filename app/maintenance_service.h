#pragma once
// The upkeep of the player's data and of the program: the daily backup (on a thread of its
// own), the export and import of the settings, the update check and its notes, and the
// first-run checklist of the panel's home (what the player marked as done or put off; the rest
// of each item's state comes from the settings themselves). It owns the backup, the update
// checker, the checklist's lock and the backup's thread, and registers their bridge methods.
//
// Threads: every method may be called from any thread; the daily backup runs on the
// service's own thread, joined by the destructor.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge_table.h"
#include "app/command_list_service.h"
#include "app/panel_channel.h"
#include "app/profile_service.h"
#include "maintenance/update_check.h"
#include "platform/desktop_integration.h"
#include "platform/http_client.h"
#include "settings/backup.h"
#include "support/clock.h"
#include "support/file_sync.h"
#include "support/json.h"
#include "support/thread_group.h"

namespace quorix {

class MaintenanceService {
 public:
  static constexpr const char* CHECKLIST_FILE = "checklist.json";
  // Writes one journal line (text, kind).
  using LogLine = std::function<void(std::string_view text, std::string_view kind)>;

  // What the update check is given; `desktop` may be null (the address cannot be opened).
  struct Updates {
    HttpClient& http;
    DesktopIntegration* desktop = nullptr;
    maintenance::UpdateSettings settings;
  };

  // Every reference must outlive this object; `file_sync` may be null. The archives read the
  // list and the profile files under the list's lock; an import makes the profiles rescan;
  // the dialogs open over the panel's window.
  MaintenanceService(const std::filesystem::path& base_dir, Clock& clock, FileSync* file_sync,
                     Updates updates, CommandListService& commands, ProfileService& profiles,
                     const PanelChannel& panel, LogLine log);
  ~MaintenanceService();
  MaintenanceService(const MaintenanceService&) = delete;
  MaintenanceService& operator=(const MaintenanceService&) = delete;

  void register_bridge_methods(BridgeTable& table);

  // The daily backup, in the background; nothing waits for it. `again`: a file was set aside
  // at this start, so a backup is made even when today's is done.
  void start_daily_backup(bool again);

  // ---- Backups, export and import, update check (bridge methods) ----
  // With no window yet, or a dialog the system cannot show, `ok` false and the reason. A
  // failure of the archive itself is answered and also written to the journal.
  Json export_config(const Json& all_profiles = false);
  Json import_config();
  Json get_patch_notes();
  Json check_for_update();
  Json open_update_url(const Json& url);
  std::string app_version() const;

  // ---- The first-run checklist ----
  // What the player marked: `done` and `later` (items "mic", "mode", "speech", "assistant"),
  // and whether the list is `hidden`.
  Json checklist_get();
  // Marks an item "done", "later" or neither (any other state), or hides the list (item
  // "hidden", state true or false); answers the checklist. A failed save fails the call.
  Json checklist_mark(const Json& item, const Json& state);
  // Removes the checklist's file (the reset): the failure's text, or nothing.
  std::optional<std::string> remove_checklist();

  // Waits for the daily backup started so far (tests).
  void join_for_tests() { workers_.join_finished_for_tests(); }

 private:
  const std::filesystem::path checklist_file_;
  FileSync* const file_sync_;
  const LogLine log_;
  ProfileService& profiles_;
  const PanelChannel& panel_;
  std::unique_ptr<settings::ConfigBackup> backup_;
  std::unique_ptr<maintenance::UpdateChecker> updates_;
  std::mutex checklist_mutex_;  // one change of checklist.json at a time
  // The daily backup; last member, so it is joined first.
  ThreadGroup workers_;
};

}  // namespace quorix
