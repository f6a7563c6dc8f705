/*
 * Keeps named command lists in files, one of them active, and moves the list in use from one to
 * another. start() fills entries_ from the folder and picks active_id_; the bridge methods and the
 * cycle hotkey then work on those two, with store_ handling the files and commands_ holding the
 * list in use. A later change of profile saves the outgoing list before it loads the next. Profile
 * files are written or removed before entries_ changes, so a failure on disk leaves memory as it
 * was. The shared lock is taken again in nested calls, such as list() calling entries(), so it
 * must be re-entrant.
 */
#include "app/profile_service.h"

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/profile_texts.h"
#include "settings/command_editing.h"
#include "support/json_file.h"
#include "support/page_script.h"
#include "support/text.h"
#include "support/value_conv.h"
#include "voice/command_list.h"

namespace quorix {
namespace fs = std::filesystem;

namespace {

Json profile_refusal(const std::string& error) {
  return Json{{"ok", false}, {"error", error}};
}

// The profile that already bears `name`, compared as the listing sorts names (lower case, code
// point by code point); `except_id` is left out (a rename may change a name's letter case).
const settings::ProfileEntry* profile_named(const std::vector<settings::ProfileEntry>& profiles,
                                            const std::string& name,
                                            const std::string& except_id = {}) {
  const std::string wanted = to_lower(std::string_view(name));
  for (const auto& entry : profiles) {
    // The pointer leads into `profiles`, so it holds only until that list changes.
    if (entry.id != except_id && to_lower(std::string_view(entry.name)) == wanted) return &entry;
  }
  return nullptr;
}

// Quotes the name as the existing profile spells it: typing "raid" when "Raid" exists is refused
// with "Raid" in the message.
Json name_taken(const settings::ProfileEntry& entry) {
  return profile_refusal(profile_name_taken_text(entry.name));
}

// Only a label for notices, relative to the data folder and with a forward slash on every system.
// Code that opens the file takes its path from store_.profile_path().
std::string shown_profile_file(const std::string& id) {
  return std::string(settings::PROFILES_DIR_NAME) + "/" + id + ".json";
}

}  // namespace

// entries_ and active_id_ begin empty; until start() has run, lookups find no profile and mirror()
// returns at once.
ProfileService::ProfileService(const fs::path& base_dir, Clock& clock, FileSync* file_sync,
                               CommandListService& commands, ProfileHost host)
    : commands_(commands),
      host_(std::move(host)),
      working_file_(base_dir / voice::CONFIG_FILE_NAME),
      store_(base_dir, clock, file_sync) {}

// The handlers capture `this`, so the service must still exist whenever the table calls one of
// them.
void ProfileService::register_bridge_methods(BridgeTable& table) {
  table.add("profiles_list", [this](const BridgeArgs&) { return list(); });
  table.add("profiles_switch",
            [this](const BridgeArgs& a) { return switch_to(settings::argument_text(a(0))); });
  // Without a second argument `duplicate` is false, so a name alone makes an empty profile.
  table.add("profiles_create", [this](const BridgeArgs& a) {
    return create(settings::argument_text(a(0)), truth_value(a(1, false)));
  });
  table.add("profiles_rename", [this](const BridgeArgs& a) {
    return rename(settings::argument_text(a(0)), settings::argument_text(a(1)));
  });
  table.add("profiles_delete",
            [this](const BridgeArgs& a) { return remove(settings::argument_text(a(0))); });
}

std::optional<std::string> ProfileService::active_id() const {
  auto lock = commands_.lock();
  return active_id_;
}

std::string ProfileService::active_name() const {
  auto lock = commands_.lock();
  if (!active_id_) return "";
  // The active id can lack an entry, for instance after rescan() dropped a profile that no longer
  // reads; the name is then empty although an id is set.
  const settings::ProfileEntry* entry = settings::find_profile_entry(entries_, *active_id_);
  return entry ? entry->name : "";
}

void ProfileService::start() {
  auto lock = commands_.lock();
  const fs::path& working_file = working_file_;
  // The scan and the stored id are both read before anything is renamed or written, so the steps
  // below can still tell which profile was active in the last run.
  settings::ProfileScan scan = store_.scan_profiles();
  const std::optional<std::string> stored = store_.load_active_profile_id();

  // Unusable files are set aside before anything can save over them.
  struct SetAside {
    std::string id;
    std::string notice;
  };
  std::vector<SetAside> profiles_aside;
  for (const settings::UnreadableProfile& bad : scan.unreadable) {
    profiles_aside.push_back(
        {bad.id, host_.set_aside_notice(store_.profile_path(bad.id), shown_profile_file(bad.id),
                                        bad.reason)});
  }
  voice::CommandsFileRead working = voice::read_commands_file(working_file);
  // A working file can be neither usable nor unusable. That case gives no notice, yet its commands
  // are not used either.
  const bool working_usable = working.state == voice::CommandsFileRead::State::Usable;
  std::string working_notice;
  if (working.state == voice::CommandsFileRead::State::Unusable) {
    working_notice = host_.set_aside_notice(working_file, voice::CONFIG_FILE_NAME, working.reason);
  }
  entries_ = std::move(scan.entries);

  std::optional<std::string> active;
  std::string instead;  // what stands in for the active profile that was set aside
  bool first_run = false;
  bool recovered = false;
  // This asks the folder, after the renames above, and not entries_. If files remain but none of
  // them reads, it is not a first run: no new profile is made, `active` stays empty and the
  // fallback at the end supplies the commands.
  if (store_.listed_json_stems().empty()) {
    // First run (or every profile set aside): "Défaut" from the working file, or from the
    // defaults when there is none that reads.
    first_run = true;
    Json initial = working_usable ? working.commands : voice::normalized_default_commands();
    std::string id = store_.new_profile_id();
    store_.write_profile(id, settings::DEFAULT_PROFILE_NAME, initial);
    store_.save_active_profile_id(id);
    settings::put_profile_entry(
        entries_, settings::profile_entry(id, settings::DEFAULT_PROFILE_NAME, initial));
    active = id;
    instead = first_profile_made_text(settings::DEFAULT_PROFILE_NAME, working_usable);
  } else {
    active = stored;
    // A stored id counts only while its profile reads. Otherwise the first entry in list order
    // takes over, and with no entries nothing is active.
    if (!active || !settings::find_profile_entry(entries_, *active)) {
      active.reset();
      if (!entries_.empty()) active = entries_.front().id;
    }
    // The working file is the last saved copy of the active list. When the profile that held
    // it was set aside (or which one it was is not known), the copy becomes a profile again
    // instead of being overwritten by another profile's list below.
    const bool stored_readable = stored && settings::find_profile_entry(entries_, *stored);
    // Example: the stored id is "a", a.json is damaged, and "b" reads with two commands while the
    // working file holds five. `active` is "b" at this point, the lists differ, so the five
    // commands go into a new recovered profile that becomes active. Had "b" held the same five, no
    // profile would be added. An empty working list is never recovered, since there is nothing to
    // lose.
    if (!profiles_aside.empty() && !stored_readable && working_usable &&
        !working.commands.empty()) {
      std::optional<Json> chosen;
      if (active) {
        try {
          chosen = store_.read_profile(*active).commands;
        } catch (const std::exception&) {
          // Unreadable after all: the copy is the list to keep.
        }
      }
      if (!chosen || *chosen != working.commands) {
        std::string id = store_.new_profile_id();
        store_.write_profile(id, RECOVERED_PROFILE_NAME, working.commands);
        settings::put_profile_entry(
            entries_, settings::profile_entry(id, RECOVERED_PROFILE_NAME, working.commands));
        active = id;
        recovered = true;
        instead = recovered_profile_made_text();
      }
    }
    // Writes the id only when the choice differs from what is stored; a start with a readable
    // stored profile leaves that record alone.
    if (active && active != stored) store_.save_active_profile_id(*active);
  }

  std::string active_name;
  if (active) {
    if (const settings::ProfileEntry* entry = settings::find_profile_entry(entries_, *active))
      active_name = entry->name;
    // Still empty only when an existing profile was chosen; a first run and a recovery have set
    // their own text by now.
    if (instead.empty()) instead = profile_replaces_text(active_name);
  }
  for (const SetAside& aside : profiles_aside) {
    std::string text = aside.notice;
    // The branches go from the most specific case to the least, and a notice gets at most one
    // ending. The profile that was active is told what replaces it. Without a stored id nobody
    // knows which one was active, so the text only says that the working commands were kept. Other
    // damaged profiles get an ending only on a first run.
    if (stored == aside.id) {
      text += was_active_profile_text(instead);
    } else if (!stored && recovered) {
      text += working_commands_kept_text();
    } else if (first_run) {
      text += no_readable_profile_text(instead);
    }
    host_.data_notice(text);
  }
  if (!working_notice.empty()) {
    // A notice here means the working file was unusable, so a first profile made in this run can
    // only have come from the defaults.
    if (first_run) {
      working_notice += first_profile_with_defaults_text(settings::DEFAULT_PROFILE_NAME);
    } else if (active) {
      working_notice += active_profile_commands_used_text(active_name);
    } else {
      working_notice += DEFAULT_COMMANDS_USED_TEXT;
    }
    host_.data_notice(working_notice);
  }

  if (active) {
    try {
      // Read from disk again, because entries_ is only the list shown to the page and the commands
      // themselves are needed here.
      settings::Profile profile = store_.read_profile(*active);
      active_id_ = active;
      commands_.replace(std::move(profile.commands));
      return;
    } catch (const std::exception&) {
      // The profile was readable a moment ago; it changed in between. Keep it active for the
      // next save, which recreates it from the list in use.
      active_id_ = active;
    }
  }
  // Reached when no profile is active or the active one failed to load. The working file's list is
  // preferred to the defaults because it is the last saved copy.
  commands_.publish(working_usable ? working.commands : voice::normalized_default_commands());
}

Json ProfileService::entries() const {
  auto lock = commands_.lock();
  return settings::profile_entries_to_json(entries_);
}

Json ProfileService::list() const {
  auto lock = commands_.lock();
  return Json{{"profiles", entries()}, {"active", active_id_ ? Json(*active_id_) : Json(nullptr)}};
}

void ProfileService::rescan() {
  auto lock = commands_.lock();
  // Takes only the readable profiles: unreadable ones drop out without being set aside, and
  // active_id_ is left as it is.
  entries_ = store_.scan_profiles().entries;
}

void ProfileService::forget() {
  auto lock = commands_.lock();
  // With no active id, mirror() does nothing, so a later save of the command list cannot bring
  // back a removed profile file.
  active_id_.reset();
  entries_.clear();
}

void ProfileService::mirror(const Json& commands) {
  auto lock = commands_.lock();
  if (!active_id_) return;
  const std::string id = *active_id_;
  const fs::path path = store_.profile_path(id);
  std::error_code ec;
  // A missing file is not recreated, so a save does not undo a deletion.
  if (!fs::exists(path, ec)) return;
  std::string name;
  if (const settings::ProfileEntry* entry = settings::find_profile_entry(entries_, id))
    name = entry->name;
  try {
    // The name in the file wins over the one in memory. If the file does not parse, the name from
    // entries_ stays in `name` for the rewrite, and the id serves as the name when both are empty.
    name = store_.read_profile(id).name;
  } catch (const JsonParseError& e) {
    // The file no longer reads: it goes aside, and the list in use is written anew.
    host_.data_notice(host_.set_aside_notice(path, shown_profile_file(id), e.what()) +
                      ACTIVE_PROFILE_REWRITTEN_TEXT);
  } catch (const std::exception&) {
    return;  // mirroring is best effort: the working file already holds the list
  }
  if (name.empty()) name = id;
  try {
    store_.write_profile(id, name, commands);
    settings::put_profile_entry(entries_, settings::profile_entry(id, name, commands));
  } catch (const std::exception&) {
    // Best effort, as above.
  }
}

// Needs the list's lock held by the caller. A refusal leaves active_id_ and the list in use
// unchanged; on success the answer carries the commands just loaded, so the page needs no second
// call.
Json ProfileService::switch_locked(const std::string& profile_id) {
  const settings::ProfileEntry* entry = settings::find_profile_entry(entries_, profile_id);
  if (!entry) return profile_refusal(PROFILE_NOT_FOUND_TEXT);
  // Choosing the active profile again answers with the list in use and does not read the file, so
  // nothing in memory is replaced.
  if (active_id_ == profile_id)
    return Json{{"ok", true}, {"name", entry->name}, {"commands", commands_.items()}};
  // Saves the outgoing list while active_id_ still names its profile, so the mirror writes to the
  // right file. That can change entries_, so `entry` is not used after this call.
  commands_.save(commands_.items(), /*mirror_to_profile=*/true);
  settings::Profile profile;
  try {
    profile = store_.read_profile(profile_id);
  } catch (const std::exception& e) {
    const fs::path path = store_.profile_path(profile_id);
    std::error_code ec;
    // Only a file that does not parse or no longer exists loses its entry. Another failure, such
    // as a file that is there but cannot be read just now, keeps the profile listed so the player
    // can try again.
    if (dynamic_cast<const JsonParseError*>(&e) || !fs::exists(path, ec)) {
      // Damaged or gone since it was listed: it leaves the list, and a damaged file is kept.
      if (fs::exists(path, ec))
        host_.data_notice(host_.set_aside_notice(path, shown_profile_file(profile_id), e.what()));
      settings::erase_profile_entry(entries_, profile_id);
    }
    return profile_refusal(profile_unloadable_text(e.what()));
  }
  active_id_ = profile_id;
  store_.save_active_profile_id(profile_id);
  commands_.replace(profile.commands);
  host_.log(profile_active_text(profile.name), "info");
  return Json{{"ok", true}, {"name", profile.name}, {"commands", profile.commands}};
}

Json ProfileService::switch_to(const std::string& profile_id) {
  auto lock = commands_.lock();
  return switch_locked(profile_id);
}

Json ProfileService::create(const std::string& name, bool duplicate) {
  // The trimmed name is the one checked, stored and answered: " Raid " becomes "Raid", and a name
  // of spaces alone is refused as empty.
  std::string trimmed = trim(name);
  if (trimmed.empty()) return profile_refusal(PROFILE_NAME_EMPTY_TEXT);
  auto lock = commands_.lock();
  if (const auto* taken = profile_named(entries_, trimmed)) return name_taken(*taken);
  std::string id = store_.new_profile_id();
  Json list = duplicate ? commands_.items() : Json::array();
  // Comes before the changes in memory: if it throws, the previous profile stays active and the
  // new one is not listed.
  store_.write_profile(id, trimmed, list);
  settings::put_profile_entry(entries_, settings::profile_entry(id, trimmed, list));
  active_id_ = id;
  store_.save_active_profile_id(id);
  commands_.replace(list);
  host_.log(profile_created_text(trimmed, duplicate), "success");
  return Json{
      {"ok", true}, {"id", id}, {"name", trimmed}, {"profiles", entries()}, {"commands", list}};
}

Json ProfileService::rename(const std::string& id, const std::string& new_name) {
  std::string trimmed = trim(new_name);
  if (trimmed.empty()) return profile_refusal(PROFILE_NAME_EMPTY_TEXT);
  auto lock = commands_.lock();
  if (!settings::find_profile_entry(entries_, id)) return profile_refusal(PROFILE_NOT_FOUND_TEXT);
  // Passing the profile's own id lets "raid" be renamed to "Raid", which would otherwise collide
  // with itself.
  if (const auto* taken = profile_named(entries_, trimmed, id)) return name_taken(*taken);
  settings::Profile profile;
  try {
    // The file is written whole, so its commands are read first and written back with the new
    // name. The id does not change, so active_id_ remains valid.
    profile = store_.read_profile(id);
  } catch (const std::exception&) {
    return profile_refusal(PROFILE_NOT_FOUND_TEXT);
  }
  // A file the disk refuses is no answer the player can act on: the call is rejected, as when
  // a new profile cannot be written.
  try {
    store_.write_profile(id, trimmed, profile.commands);
  } catch (const std::exception& e) {
    throw std::runtime_error(profile_write_failed_text(e.what()));
  }
  settings::put_profile_entry(entries_, settings::profile_entry(id, trimmed, profile.commands));
  host_.log(profile_renamed_text(trimmed), "info");
  return Json{{"ok", true}, {"profiles", entries()}};
}

Json ProfileService::remove(const std::string& id) {
  auto lock = commands_.lock();
  // Tested before the id is looked up, so with a single profile even an unknown id gets the
  // last-profile refusal.
  if (entries_.size() <= 1) return profile_refusal(LAST_PROFILE_TEXT);
  const settings::ProfileEntry* entry = settings::find_profile_entry(entries_, id);
  if (!entry) return profile_refusal(PROFILE_NOT_FOUND_TEXT);
  std::string name = entry->name;
  std::error_code ec;
  auto path = store_.profile_path(id);
  // A file that is already gone is no failure; the entry is still removed from the list.
  if (fs::exists(path, ec)) {
    fs::remove(path, ec);
    if (ec) throw std::runtime_error(profile_remove_failed_text(ec.message()));
  }
  settings::erase_profile_entry(entries_, id);
  host_.log(profile_deleted_text(name), "info");
  Json result = Json{{"ok", true}, {"profiles", settings::profile_entries_to_json(entries_)}};
  if (active_id_ == id) {
    // Cleared before the switch, so that the save inside switch_locked() has no active profile to
    // mirror into and the deleted one is not written again.
    active_id_.reset();
    if (!entries_.empty()) {
      Json switched = switch_locked(entries_.front().id);
      bool ok = switched.value("ok", false);
      // When the next profile cannot be loaded, the deletion still stands: "ok" stays true, and a
      // null "active" tells the page that no profile is in force.
      result["active"] = ok ? Json(*active_id_) : Json(nullptr);
      result["name"] = ok ? switched["name"] : Json(nullptr);
      result["commands"] = ok ? switched["commands"] : Json(nullptr);
      return result;
    }
  }
  result["active"] = active_id_ ? Json(*active_id_) : Json(nullptr);
  return result;
}

void ProfileService::cycle() {
  auto lock = commands_.lock();
  if (entries_.size() <= 1) return;
  // With no active profile, -1 makes the next index 0. With three profiles and the last active, (2
  // + 1) % 3 also gives 0, so the cycle wraps round.
  std::ptrdiff_t position = -1;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (active_id_ == entries_[i].id) position = static_cast<std::ptrdiff_t>(i);
  // A copy, since the switch can change entries_ and the id is needed again for the page call.
  const std::string next = entries_[static_cast<std::size_t>(position + 1) % entries_.size()].id;
  Json switched = switch_locked(next);
  if (!switched.value("ok", false)) return;
  host_.push(
      page_call("profileSwitchedExternally", {switched["name"], next, switched["commands"]}));
}

}  // namespace quorix
