/*
 * Keeps command profiles, one JSON file each, in step with the command list in use and its working
 * file. Startup sets damaged files aside, picks or creates the active profile and loads its
 * commands; later requests create, rename, delete or switch profiles. The command list's lock
 * guards both _profiles and _active_profile_id, and helpers that take no lock rely on their caller
 * holding it. A switch saves the outgoing list under the old active id before the id changes, so
 * that one profile's commands don't land in another.
 */
#include <algorithm>

#include "app/api.h"
#include "settings/command_editing.h"
#include "support/json_file.h"
#include "support/page_script.h"
#include "support/text.h"
#include "support/value_conv.h"
#include "voice/command_list.h"

namespace quorix {
namespace fs = std::filesystem;

namespace {

constexpr const char* RECOVERED_PROFILE_NAME = "Profil récupéré";

Json refusal(const std::string& error) {
  return Json{{"ok", false}, {"error", error}};
}

// The profile that already bears `name`, compared as the listing sorts names (lower case, code
// point by code point); `except_id` is left out (a rename may change a name's letter case).
const settings::ProfileEntry* profile_named(const std::vector<settings::ProfileEntry>& profiles,
                                            const std::string& name,
                                            const std::string& except_id = {}) {
  const std::string wanted = to_lower(std::string_view(name));
  for (const auto& entry : profiles) {
    // An empty `except_id` leaves out no entry with a real id. The pointer returned leads into
    // `profiles` and holds only until that list changes.
    if (entry.id != except_id && to_lower(std::string_view(entry.name)) == wanted) return &entry;
  }
  return nullptr;
}

Json name_taken(const settings::ProfileEntry& entry) {
  return refusal("Un profil s'appelle déjà « " + entry.name + " » : choisis un autre nom.");
}

// Relative name for notices shown to the user; file access goes through
// profile_store_.profile_path instead.
std::string shown_profile_file(const std::string& id) {
  return std::string(settings::PROFILES_DIR_NAME) + "/" + id + ".json";
}

}  // namespace

std::optional<std::string> Api::active_profile_id() const {
  auto lock = _command_list.lock();
  return _active_profile_id;
}

// Runs in a fixed order: set unusable files aside, choose the active profile, word the notices,
// then load the list. The notices wait until the choice is made because they tell the user what
// replaced the lost file.
void Api::_startup_profiles() {
  auto lock = _command_list.lock();
  const fs::path working_file = base_dir_ / voice::CONFIG_FILE_NAME;
  settings::ProfileScan scan = profile_store_.scan_profiles();
  const std::optional<std::string> stored = profile_store_.load_active_profile_id();

  // Unusable files are set aside before anything can save over them.
  struct SetAside {
    std::string id;
    std::string notice;
  };
  std::vector<SetAside> profiles_aside;
  for (const settings::UnreadableProfile& bad : scan.unreadable) {
    profiles_aside.push_back({bad.id, _set_aside_notice(profile_store_.profile_path(bad.id),
                                                        shown_profile_file(bad.id), bad.reason)});
  }
  voice::CommandsFileRead working = voice::read_commands_file(working_file);
  const bool working_usable = working.state == voice::CommandsFileRead::State::Usable;
  // Stays empty unless the working file exists in an unusable state, and so later doubles as the
  // test for whether a notice is due.
  std::string working_notice;
  if (working.state == voice::CommandsFileRead::State::Unusable) {
    working_notice = _set_aside_notice(working_file, voice::CONFIG_FILE_NAME, working.reason);
  }
  _profiles = std::move(scan.entries);

  std::optional<std::string> active;
  std::string instead;  // what stands in for the active profile that was set aside
  bool first_run = false;
  bool recovered = false;
  // Asks for the files present rather than testing _profiles, since a listed file may have given
  // no entry.
  if (profile_store_.listed_json_stems().empty()) {
    // First run (or every profile set aside): "Défaut" from the working file, or from the
    // defaults when there is none that reads.
    first_run = true;
    Json initial = working_usable ? working.commands : voice::normalized_default_commands();
    std::string id = profile_store_.new_profile_id();
    profile_store_.write_profile(id, settings::DEFAULT_PROFILE_NAME, initial);
    profile_store_.save_active_profile_id(id);
    // The scan ran before this profile existed, so its entry is added by hand.
    settings::put_profile_entry(
        _profiles, settings::profile_entry(id, settings::DEFAULT_PROFILE_NAME, initial));
    active = id;
    instead = std::string("le profil « ") + settings::DEFAULT_PROFILE_NAME + " » est créé avec " +
              (working_usable ? "les commandes de commands.json." : "les commandes par défaut.");
  } else {
    active = stored;
    if (!active || !settings::find_profile_entry(_profiles, *active)) {
      active.reset();
      // With files listed but no entry read, `active` stays empty and startup ends at the publish
      // below, with no active profile.
      if (!_profiles.empty()) active = _profiles.front().id;
    }
    // The working file is the last saved copy of the active list. When the profile that held
    // it was set aside (or which one it was is not known), the copy becomes a profile again
    // instead of being overwritten by another profile's list below.
    const bool stored_readable = stored && settings::find_profile_entry(_profiles, *stored);
    // All four conditions are needed: without a lost profile, or with the stored one still
    // readable, the working copy is no orphan, and an unusable or empty copy has nothing to
    // rescue.
    if (!profiles_aside.empty() && !stored_readable && working_usable &&
        !working.commands.empty()) {
      std::optional<Json> chosen;
      if (active) {
        try {
          chosen = profile_store_.read_profile(*active).commands;
        } catch (const std::exception&) {
          // Unreadable after all: the copy is the list to keep.
        }
      }
      // Example: the stored profile A was set aside and B is first in the list. If B's commands
      // equal those in commands.json, B simply becomes active; if they differ, the copy is written
      // as a new profile, which becomes active in place of B.
      if (!chosen || *chosen != working.commands) {
        std::string id = profile_store_.new_profile_id();
        profile_store_.write_profile(id, RECOVERED_PROFILE_NAME, working.commands);
        settings::put_profile_entry(
            _profiles, settings::profile_entry(id, RECOVERED_PROFILE_NAME, working.commands));
        active = id;
        recovered = true;
        instead = std::string(
                      "ses commandes, reprises de commands.json, sont dans le nouveau "
                      "profil « ") +
                  RECOVERED_PROFILE_NAME + " », désormais actif.";
      }
    }
    // Written only when the choice differs from the stored id; the first-run branch has already
    // saved its own.
    if (active && active != stored) profile_store_.save_active_profile_id(*active);
  }

  std::string active_name;
  if (active) {
    if (const settings::ProfileEntry* entry = settings::find_profile_entry(_profiles, *active))
      active_name = entry->name;
    // `instead` is still empty only when an existing profile was chosen, neither created nor
    // recovered.
    if (instead.empty()) instead = "le profil « " + active_name + " » le remplace.";
  }
  for (const SetAside& aside : profiles_aside) {
    std::string text = aside.notice;
    // An empty `stored` equals no id, so this branch needs a known active profile. The next one
    // covers a recovery where the lost active profile can't be named.
    if (stored == aside.id) {
      text += " C'était le profil actif : " + instead;
    } else if (!stored && recovered) {
      text +=
          std::string(" Les commandes de commands.json sont gardées dans le nouveau profil « ") +
          RECOVERED_PROFILE_NAME + " », désormais actif.";
    } else if (first_run) {
      text += " Faute de profil lisible, " + instead;
    }
    _data_notice(text);
  }
  if (!working_notice.empty()) {
    // A notice here means the working file was unusable, so a first run can only have used the
    // defaults.
    if (first_run) {
      working_notice += std::string(" Le profil « ") + settings::DEFAULT_PROFILE_NAME +
                        " » est créé avec les commandes par défaut.";
    } else if (active) {
      working_notice += " Les commandes du profil actif « " + active_name + " » sont utilisées.";
    } else {
      working_notice += " Les commandes par défaut sont utilisées.";
    }
    _data_notice(working_notice);
  }

  if (active) {
    try {
      settings::Profile profile = profile_store_.read_profile(*active);
      _active_profile_id = active;
      _command_list.replace(std::move(profile.commands));
      return;
    } catch (const std::exception&) {
      // The profile was readable a moment ago; it changed in between. Keep it active for the
      // next save, which recreates it from the list in use.
      _active_profile_id = active;
    }
  }
  // Reached with no active profile, or when the active one failed to read just above. In the
  // second case the active id stays set while the list comes from the working file or the
  // defaults.
  _command_list.publish(working_usable ? working.commands : voice::normalized_default_commands());
}

Json Api::list_profiles() const {
  auto lock = _command_list.lock();
  return settings::profile_entries_to_json(_profiles);
}

// One lock covers both values, so the active id matches the list returned with it. list_profiles
// takes the same lock again, which therefore has to be re-entrant.
Json Api::profiles_list() {
  auto lock = _command_list.lock();
  auto active = _active_profile_id;
  return Json{{"profiles", list_profiles()}, {"active", active ? Json(*active) : Json(nullptr)}};
}

// Keeps only the readable entries: a file that fails to read drops out of the list here without
// being set aside or reported. The caller must hold the lock.
void Api::_rescan_profiles() {
  _profiles = profile_store_.scan_profiles().entries;
}

// Writes `commands` into the active profile's file and refreshes its entry. Failures to read or
// write are swallowed, and the caller must hold the command list's lock.
void Api::_mirror_to_active_profile(const Json& commands) {
  if (!_active_profile_id) return;
  const std::string id = *_active_profile_id;
  const fs::path path = profile_store_.profile_path(id);
  std::error_code ec;
  // A profile whose file is gone is not recreated by mirroring.
  if (!fs::exists(path, ec)) return;
  std::string name;
  if (const settings::ProfileEntry* entry = settings::find_profile_entry(_profiles, id))
    name = entry->name;
  try {
    // Read only for its name, which wins over the listed one. If the file is damaged the listed
    // name is kept, and the id serves when both are empty.
    name = profile_store_.read_profile(id).name;
  } catch (const JsonParseError& e) {
    // The file no longer reads: it goes aside, and the list in use is written anew.
    _data_notice(_set_aside_notice(path, shown_profile_file(id), e.what()) +
                 " Le profil actif est réécrit avec les commandes en cours.");
  } catch (const std::exception&) {
    return;  // mirroring is best effort: the working file already holds the list
  }
  if (name.empty()) name = id;
  try {
    profile_store_.write_profile(id, name, commands);
    settings::put_profile_entry(_profiles, settings::profile_entry(id, name, commands));
  } catch (const std::exception&) {
    // Best effort, as above.
  }
}

// Shared by the switch request, deletion and cycling; the caller holds the lock. A refusal leaves
// the active id and the list in use as they were.
Json Api::_switch_locked(const std::string& profile_id) {
  const settings::ProfileEntry* entry = settings::find_profile_entry(_profiles, profile_id);
  if (!entry) return refusal("Profil introuvable.");
  // Switching to the profile already active saves and reloads nothing; the answer carries the list
  // in use.
  if (_active_profile_id == profile_id)
    return Json{{"ok", true}, {"name", entry->name}, {"commands", commands()}};
  // Must come before the id changes, while the outgoing profile is still the active one. Mirroring
  // can update _profiles, so `entry` is not used past this point.
  _command_list.save(commands(), /*mirror_to_profile=*/true);
  settings::Profile profile;
  try {
    profile = profile_store_.read_profile(profile_id);
  } catch (const std::exception& e) {
    const fs::path path = profile_store_.profile_path(profile_id);
    std::error_code ec;
    // Other read errors may pass, so the entry then stays listed and the switch can be tried
    // again.
    if (dynamic_cast<const JsonParseError*>(&e) || !fs::exists(path, ec)) {
      // Damaged or gone since it was listed: it leaves the list, and a damaged file is kept.
      if (fs::exists(path, ec))
        _data_notice(_set_aside_notice(path, shown_profile_file(profile_id), e.what()));
      settings::erase_profile_entry(_profiles, profile_id);
    }
    return refusal(std::string("Impossible de charger ce profil : ") + e.what());
  }
  // Set only once the new profile has been read in full, so a failed read can't leave an id
  // without its commands.
  _active_profile_id = profile_id;
  profile_store_.save_active_profile_id(profile_id);
  _command_list.replace(profile.commands);
  _log("Profil de commandes actif : « " + profile.name + " ».", "info");
  return Json{{"ok", true}, {"name", profile.name}, {"commands", profile.commands}};
}

Json Api::profiles_switch(const Json& profile_id) {
  auto lock = _command_list.lock();
  return _switch_locked(settings::argument_text(profile_id));
}

Json Api::profiles_create(const Json& name, const Json& duplicate_current) {
  std::string trimmed = trim(settings::argument_text(name));
  if (trimmed.empty()) return refusal("Le nom du profil ne peut pas être vide.");
  bool duplicate = truth_value(duplicate_current);
  auto lock = _command_list.lock();
  // Names are compared trimmed and in lower case: with "Raid" listed, " raid " is refused.
  if (const auto* taken = profile_named(_profiles, trimmed)) return name_taken(*taken);
  std::string id = profile_store_.new_profile_id();
  // A profile that is not a copy starts with no commands at all, not with the defaults.
  Json list = duplicate ? commands() : Json::array();
  // The file comes first: if writing throws, neither the list of profiles nor the active id has
  // changed.
  profile_store_.write_profile(id, trimmed, list);
  settings::put_profile_entry(_profiles, settings::profile_entry(id, trimmed, list));
  _active_profile_id = id;
  profile_store_.save_active_profile_id(id);
  _command_list.replace(list);
  _log("Nouveau profil créé : « " + trimmed + " » " +
           (duplicate ? "(copie du profil actuel)." : "(vide)."),
       "success");
  return Json{{"ok", true},
              {"id", id},
              {"name", trimmed},
              {"profiles", list_profiles()},
              {"commands", list}};
}

// Rewrites the file under the same id with a new name, so the active id needs no update.
Json Api::profiles_rename(const Json& profile_id, const Json& new_name) {
  std::string trimmed = trim(settings::argument_text(new_name));
  if (trimmed.empty()) return refusal("Le nom du profil ne peut pas être vide.");
  std::string id = settings::argument_text(profile_id);
  auto lock = _command_list.lock();
  if (!settings::find_profile_entry(_profiles, id)) return refusal("Profil introuvable.");
  // Passing the profile's own id lets "raid" become "Raid", which would otherwise clash with
  // itself.
  if (const auto* taken = profile_named(_profiles, trimmed, id)) return name_taken(*taken);
  settings::Profile profile;
  try {
    profile = profile_store_.read_profile(id);
  } catch (const std::exception&) {
    return refusal("Profil introuvable.");
  }
  try {
    // The commands written back are those just read from the file, not the list in use, as the
    // renamed profile need not be the active one.
    profile_store_.write_profile(id, trimmed, profile.commands);
  } catch (const std::exception& e) {
    return refusal(std::string("Écriture impossible : ") + e.what());
  }
  settings::put_profile_entry(_profiles, settings::profile_entry(id, trimmed, profile.commands));
  _log("Profil renommé : « " + trimmed + " ».", "info");
  return Json{{"ok", true}, {"profiles", list_profiles()}};
}

Json Api::profiles_delete(const Json& profile_id) {
  std::string id = settings::argument_text(profile_id);
  auto lock = _command_list.lock();
  if (_profiles.size() <= 1) return refusal("Impossible de supprimer le dernier profil restant.");
  const settings::ProfileEntry* entry = settings::find_profile_entry(_profiles, id);
  if (!entry) return refusal("Profil introuvable.");
  // Copied because erasing the entry below invalidates `entry`, and the log line still needs the
  // name.
  std::string name = entry->name;
  std::error_code ec;
  auto path = profile_store_.profile_path(id);
  // A file already missing is no obstacle, and the entry still goes. If removal fails, the entry
  // stays, so the list keeps matching the disk.
  if (fs::exists(path, ec)) {
    fs::remove(path, ec);
    if (ec) return refusal(ec.message());
  }
  settings::erase_profile_entry(_profiles, id);
  _log("Profil supprimé : « " + name + " ».", "info");
  Json result = Json{{"ok", true}, {"profiles", settings::profile_entries_to_json(_profiles)}};
  if (_active_profile_id == id) {
    // Cleared before the switch: with no active id, mirroring returns at once and can't write to
    // the deleted profile.
    _active_profile_id.reset();
    if (!_profiles.empty()) {
      Json switched = _switch_locked(_profiles.front().id);
      bool ok = switched.value("ok", false);
      // If the first remaining profile can't be loaded, no profile is active and all three fields
      // are null.
      result["active"] = ok ? Json(*_active_profile_id) : Json(nullptr);
      result["name"] = ok ? switched["name"] : Json(nullptr);
      result["commands"] = ok ? switched["commands"] : Json(nullptr);
      return result;
    }
  }
  // Reached when an inactive profile was deleted: the list in use is unchanged, so the answer has
  // no name or commands.
  result["active"] = _active_profile_id ? Json(*_active_profile_id) : Json(nullptr);
  return result;
}

void Api::_cycle_profile() {
  auto lock = _command_list.lock();
  if (_profiles.size() <= 1) return;
  // -1 stands for no active profile, so that adding one below gives index 0, the first profile.
  std::ptrdiff_t position = -1;
  for (std::size_t i = 0; i < _profiles.size(); ++i)
    if (_active_profile_id == _profiles[i].id) position = static_cast<std::ptrdiff_t>(i);
  // Wraps around: with three profiles, index 2 gives 3 % 3 = 0. The id is copied because the
  // switch may change _profiles.
  const std::string next = _profiles[static_cast<std::size_t>(position + 1) % _profiles.size()].id;
  Json switched = _switch_locked(next);
  if (!switched.value("ok", false)) return;
  // The page did not ask for this switch, so it is pushed the name, id and commands that a request
  // would have returned or already known.
  _push(page_call("profileSwitchedExternally", {switched["name"], next, switched["commands"]}));
}

}  // namespace quorix
