#include "app/maintenance_service.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/journal_texts.h"
#include "app/maintenance_texts.h"
#include "app/panel_texts.h"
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

// The answer of a dialog or an archive that failed: the failure's text is the error.
Json maintenance_refusal(const std::string& error) {
  return Json{{"ok", false}, {"error", error}};
}

// The text of an answer that failed with a reason (not a cancel, which has a null error).
std::optional<std::string> config_failure_text(const Json& result) {
  if (result.value("ok", false)) return std::nullopt;
  auto it = result.find("error");
  if (it == result.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

MaintenanceService::MaintenanceService(const std::filesystem::path& base_dir, Clock& clock,
                                       FileSync* file_sync, Updates updates,
                                       CommandListService& commands, ProfileService& profiles,
                                       const PanelChannel& panel, LogLine log)
    : checklist_file_(base_dir / CHECKLIST_FILE),
      file_sync_(file_sync),
      log_(log),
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
  WebViewWindow* window = panel_.window();
  if (!window) return maintenance_refusal(PANEL_WINDOW_MISSING_TEXT);
  Json result;
  try {
    result = backup_->export_config(window, truth_value(all_profiles));
  } catch (const std::exception& dialog_failure) {
    // The save dialog could not be shown: nothing was tried, the answer says why.
    return maintenance_refusal(dialog_failure.what());
  }
  // Past the dialog, the one failure left is the archive's writing.
  if (const auto error = config_failure_text(result))
    log_(config_export_failed_text(*error), "error");
  return result;
}

Json MaintenanceService::import_config() {
  WebViewWindow* window = panel_.window();
  if (!window) return maintenance_refusal(PANEL_WINDOW_MISSING_TEXT);
  Json result;
  try {
    result = backup_->import_config(window);
  } catch (const std::exception& dialog_failure) {
    return maintenance_refusal(dialog_failure.what());
  }
  // An archive that holds nothing usable is only answered; one that could not be read or
  // written is kept in the journal as well.
  if (const auto error = config_failure_text(result);
      error && *error != settings::NOTHING_RECOGNISED_TEXT)
    log_(config_import_failed_text(*error), "error");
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
