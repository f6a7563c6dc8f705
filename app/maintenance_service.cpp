#include "app/maintenance_service.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

#include "app/journal_texts.h"
#include "settings/command_editing.h"
#include "support/json_file.h"
#include "support/value_conv.h"

namespace quorix {
namespace {

// Items the player marks: the microphone heard, the listening mode chosen, the two optional
// ones put off.
constexpr const char* CHECKLIST_ITEMS[] = {"mic", "mode", "speech", "assistant"};

bool known_checklist_item(const std::string& item) {
  return std::find(std::begin(CHECKLIST_ITEMS), std::end(CHECKLIST_ITEMS), item) !=
         std::end(CHECKLIST_ITEMS);
}

Json clean_checklist(const Json& stored) {
  Json out{{"done", Json::array()}, {"later", Json::array()}, {"hidden", false}};
  if (!stored.is_object()) return out;
  for (const char* list : {"done", "later"}) {
    auto it = stored.find(list);
    if (it == stored.end() || !it->is_array()) continue;
    for (const Json& v : *it) {
      if (v.is_string() && known_checklist_item(v.get<std::string>()) &&
          std::find(out[list].begin(), out[list].end(), v) == out[list].end())
        out[list].push_back(v);
    }
  }
  out["hidden"] = stored.value("hidden", false) == true;
  return out;
}

}  // namespace

MaintenanceService::MaintenanceService(const std::filesystem::path& base_dir, Clock& clock,
                                       FileSync* file_sync, Updates updates,
                                       CommandListService& commands, ProfileService& profiles,
                                       const PanelChannel& panel, LogLine log)
    : checklist_file_(base_dir / CHECKLIST_FILE),
      file_sync_(file_sync),
      profiles_(profiles),
      panel_(panel) {
  settings::ConfigBackup::Hooks hooks;
  hooks.log = log;
  hooks.active_profile = [this] { return profiles_.active_id(); };
  // The archive's files are read and the import's files written under the lock that
  // serialises the command list and the profile files.
  hooks.serialise = [&commands](const std::function<void()>& work) {
    auto lock = commands.lock();
    work();
  };
  hooks.sync = file_sync_;
  backup_ = std::make_unique<settings::ConfigBackup>(base_dir, clock, std::move(hooks));
  updates_ = std::make_unique<maintenance::UpdateChecker>(base_dir, updates.http, updates.desktop,
                                                          std::move(updates.settings), log);
  workers_.set_failure_handler(
      [log](const std::string& what) { log(background_failure_text(what), "error"); });
}

MaintenanceService::~MaintenanceService() {
  workers_.stop_and_join();
}

void MaintenanceService::register_bridge_methods(BridgeTable& table) {
  table.add("export_config", [this](const BridgeArgs& a) { return export_config(a(0, false)); });
  table.add("import_config", [this](const BridgeArgs&) { return import_config(); });
  table.add("get_patch_notes", [this](const BridgeArgs&) { return get_patch_notes(); });
  table.add("check_for_update", [this](const BridgeArgs&) { return check_for_update(); });
  table.add("open_update_url", [this](const BridgeArgs& a) { return open_update_url(a(0)); });
  table.add("checklist_get", [this](const BridgeArgs&) { return checklist_get(); });
  table.add("checklist_mark", [this](const BridgeArgs& a) { return checklist_mark(a(0), a(1)); });
}

void MaintenanceService::start_daily_backup(bool again) {
  workers_.spawn([this, again] { backup_->_auto_backup_config(again); });
}

Json MaintenanceService::export_config(const Json& all_profiles) {
  return backup_->export_config(panel_.window(), truth_value(all_profiles));
}

Json MaintenanceService::import_config() {
  Json result = backup_->import_config(panel_.window());
  if (result.value("ok", false)) {
    // The files on disk changed; the list of profiles shown follows them.
    profiles_.rescan();
  }
  return result;
}

Json MaintenanceService::get_patch_notes() {
  return updates_->get_patch_notes();
}

Json MaintenanceService::check_for_update() {
  return updates_->check_for_update();
}

Json MaintenanceService::open_update_url(const Json& url) {
  updates_->open_update_url(url.is_string() ? url.get<std::string>() : std::string());
  return nullptr;
}

std::string MaintenanceService::app_version() const {
  return updates_->get_app_version();
}

Json MaintenanceService::checklist_get() {
  std::lock_guard lock(checklist_mutex_);
  return clean_checklist(try_read_json_file(checklist_file_).value_or(Json()));
}

Json MaintenanceService::checklist_mark(const Json& item, const Json& state) {
  const std::string name = settings::argument_text(item);
  std::lock_guard lock(checklist_mutex_);
  Json list = clean_checklist(try_read_json_file(checklist_file_).value_or(Json()));
  if (name == "hidden") {
    list["hidden"] = state == true;
  } else if (known_checklist_item(name)) {
    const std::string s = settings::argument_text(state);
    for (const char* key : {"done", "later"}) {
      Json& l = list[key];
      l.erase(std::remove(l.begin(), l.end(), Json(name)), l.end());
      if (s == key) l.push_back(name);
    }
  } else {
    return list;
  }
  write_json_file_atomic(checklist_file_, list, ".tmp", file_sync_);
  return list;
}

std::optional<std::string> MaintenanceService::remove_checklist() {
  std::lock_guard lock(checklist_mutex_);
  std::error_code ec;
  std::filesystem::remove(checklist_file_, ec);  // a missing file is no failure
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace quorix
