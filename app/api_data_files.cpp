// Data files that cannot be read: what start-up does with them before anything reads or saves
// over them, and the notices that tell the player.
#include "app/api.h"
#include "app/api_texts.h"
#include "app/error_log.h"
#include "overlay/overlay_config.h"
#include "settings/staged_files.h"
#include "support/json_file.h"
#include "support/local_time.h"

namespace quorix {
namespace fs = std::filesystem;

void Api::_data_notice(const std::string& text) {
  // Written here rather than by the page: start-up runs before any page can show it.
  if (error_log_) error_log_->error(text);
  _data_notices.with([&](std::vector<std::string>& notices) {
    notices.push_back(text);
    return 0;
  });
}

std::string Api::_set_aside_notice(const fs::path& file, const std::string& shown_name,
                                   const std::string& reason) {
  const std::string head = unreadable_file_text(shown_name, reason);
  const std::optional<fs::path> aside = set_aside_file(file, local_time(clock_.now_s()));
  if (!aside) return head + NOT_SET_ASIDE_TEXT;
  _set_aside_at_start = true;
  const std::size_t slash = shown_name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : shown_name.substr(0, slash + 1);
  return head + set_aside_as_text(folder + file_name_text(*aside));
}

void Api::_set_aside_unusable(std::string_view file_name, JsonTop expected,
                              std::string_view used_instead) {
  const fs::path file = base_dir_ / fs::path(std::u8string(file_name.begin(), file_name.end()));
  DataFileRead read = read_data_file(file, expected);
  if (read.state != DataFileRead::State::Unusable) return;
  _data_notice(_set_aside_notice(file, std::string(file_name), read.reason) + " " +
               std::string(used_instead));
}

void Api::_recover_data_files() {
  // An import cut short by a crash is undone first: the files below are then as they were.
  settings::recover_interrupted_replace(base_dir_);
  remove_stale_save_files(base_dir_);
  remove_stale_save_files(base_dir_ / settings::PROFILES_DIR_NAME);
  _set_aside_unusable(assistant::AI_CONFIG_FILE, JsonTop::Object, AI_CONFIG_DEFAULTS_TEXT);
  _set_aside_unusable(settings::AUDIO_CONFIG_FILE, JsonTop::Object, AUDIO_CONFIG_DEFAULTS_TEXT);
  _set_aside_unusable(overlay::OVERLAY_CONFIG_FILE, JsonTop::Object, OVERLAY_CONFIG_DEFAULTS_TEXT);
  _set_aside_unusable(settings::PROFILES_META_FILE_NAME, JsonTop::Object,
                      ACTIVE_PROFILE_CHOSEN_AGAIN_TEXT);
  _set_aside_unusable(MaintenanceService::CHECKLIST_FILE, JsonTop::Object, CHECKLIST_RESTARTS_TEXT);
}

}  // namespace quorix
