#include <algorithm>

#include "app/api.h"
#include "settings/command_editing.h"
#include "support/page_script.h"
#include "support/text.h"
#include "support/value_conv.h"
#include "voice/command_list.h"

namespace quorix {
namespace {

Json refusal(const std::string& error) {
  return Json{{"ok", false}, {"error", error}};
}

const settings::ProfileEntry* find_entry(const std::vector<settings::ProfileEntry>& entries,
                                         const std::string& id) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const settings::ProfileEntry& e) { return e.id == id; });
  return it == entries.end() ? nullptr : &*it;
}

}  // namespace

void Api::_startup_profiles() {
  std::lock_guard lock(_commands_mutex);
  auto working_file = base_dir_ / voice::CONFIG_FILE_NAME;
  auto load = [&] { return voice::load_commands(working_file, _diagnostics()); };
  std::optional<std::string> active = profile_store_.ensure_profiles_migrated(load);
  if (!active) active = profile_store_.load_active_profile_id();
  auto entries = profile_store_.list_profiles();
  if (!active || !find_entry(entries, *active)) {
    active.reset();
    if (!entries.empty()) {
      active = entries.front().id;
      profile_store_.save_active_profile_id(*active);
    }
  }
  if (active) {
    try {
      settings::Profile profile = profile_store_.read_profile(*active);
      _active_profile_id = active;
      _replace_commands(std::move(profile.commands));
      return;
    } catch (const std::exception&) {
      // The profile was readable a moment ago; it changed in between. Start from the working
      // file rather than from an empty list, keeping the profile active for the next save.
      _active_profile_id = active;
    }
  }
  _publish_commands(load());
}

Json Api::list_profiles() const {
  std::lock_guard lock(_commands_mutex);
  return settings::profile_entries_to_json(profile_store_.list_profiles());
}

Json Api::profiles_list() {
  std::lock_guard lock(_commands_mutex);
  auto active = _active_profile_id;
  return Json{{"profiles", list_profiles()}, {"active", active ? Json(*active) : Json(nullptr)}};
}

Json Api::_switch_locked(const std::string& profile_id) {
  auto entries = profile_store_.list_profiles();
  const settings::ProfileEntry* entry = find_entry(entries, profile_id);
  if (!entry) return refusal("Profil introuvable.");
  if (_active_profile_id == profile_id)
    return Json{{"ok", true}, {"name", entry->name}, {"commands", commands()}};
  save_commands(commands(), /*mirror_to_profile=*/true);
  settings::Profile profile;
  try {
    profile = profile_store_.read_profile(profile_id);
  } catch (const std::exception& e) {
    return refusal(std::string("Impossible de charger ce profil : ") + e.what());
  }
  _active_profile_id = profile_id;
  profile_store_.save_active_profile_id(profile_id);
  _replace_commands(profile.commands);
  _log("Profil de commandes actif : « " + profile.name + " ».", "info");
  return Json{{"ok", true}, {"name", profile.name}, {"commands", profile.commands}};
}

Json Api::profiles_switch(const Json& profile_id) {
  std::lock_guard lock(_commands_mutex);
  return _switch_locked(settings::argument_text(profile_id));
}

Json Api::profiles_create(const Json& name, const Json& duplicate_current) {
  std::string trimmed = trim(settings::argument_text(name));
  if (trimmed.empty()) return refusal("Le nom du profil ne peut pas être vide.");
  bool duplicate = truth_value(duplicate_current);
  std::lock_guard lock(_commands_mutex);
  std::string id = profile_store_.new_profile_id();
  Json list = duplicate ? commands() : Json::array();
  profile_store_.write_profile(id, trimmed, list);
  _active_profile_id = id;
  profile_store_.save_active_profile_id(id);
  _replace_commands(list);
  _log("Nouveau profil créé : « " + trimmed + " » " +
           (duplicate ? "(copie du profil actuel)." : "(vide)."),
       "success");
  return Json{{"ok", true},
              {"id", id},
              {"name", trimmed},
              {"profiles", list_profiles()},
              {"commands", list}};
}

Json Api::profiles_rename(const Json& profile_id, const Json& new_name) {
  std::string trimmed = trim(settings::argument_text(new_name));
  if (trimmed.empty()) return refusal("Le nom du profil ne peut pas être vide.");
  std::string id = settings::argument_text(profile_id);
  std::lock_guard lock(_commands_mutex);
  auto entries = profile_store_.list_profiles();
  if (!find_entry(entries, id)) return refusal("Profil introuvable.");
  settings::Profile profile;
  try {
    profile = profile_store_.read_profile(id);
  } catch (const std::exception&) {
    return refusal("Profil introuvable.");
  }
  try {
    profile_store_.write_profile(id, trimmed, profile.commands);
  } catch (const std::exception& e) {
    return refusal(std::string("Écriture impossible : ") + e.what());
  }
  _log("Profil renommé : « " + trimmed + " ».", "info");
  return Json{{"ok", true}, {"profiles", list_profiles()}};
}

Json Api::profiles_delete(const Json& profile_id) {
  std::string id = settings::argument_text(profile_id);
  std::lock_guard lock(_commands_mutex);
  auto entries = profile_store_.list_profiles();
  if (entries.size() <= 1) return refusal("Impossible de supprimer le dernier profil restant.");
  const settings::ProfileEntry* entry = find_entry(entries, id);
  if (!entry) return refusal("Profil introuvable.");
  std::string name = entry->name;
  std::error_code ec;
  auto path = profile_store_.profile_path(id);
  if (std::filesystem::exists(path, ec)) {
    std::filesystem::remove(path, ec);
    if (ec) return refusal(ec.message());
  }
  _log("Profil supprimé : « " + name + " ».", "info");
  auto remaining = profile_store_.list_profiles();
  Json result = Json{{"ok", true}, {"profiles", settings::profile_entries_to_json(remaining)}};
  if (_active_profile_id == id) {
    _active_profile_id.reset();
    if (!remaining.empty()) {
      Json switched = _switch_locked(remaining.front().id);
      bool ok = switched.value("ok", false);
      result["active"] = ok ? Json(*_active_profile_id) : Json(nullptr);
      result["name"] = ok ? switched["name"] : Json(nullptr);
      result["commands"] = ok ? switched["commands"] : Json(nullptr);
      return result;
    }
  }
  result["active"] = _active_profile_id ? Json(*_active_profile_id) : Json(nullptr);
  return result;
}

void Api::_cycle_profile() {
  std::lock_guard lock(_commands_mutex);
  auto entries = profile_store_.list_profiles();
  if (entries.size() <= 1) return;
  std::ptrdiff_t position = -1;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (_active_profile_id == entries[i].id) position = static_cast<std::ptrdiff_t>(i);
  const auto& next = entries[static_cast<std::size_t>(position + 1) % entries.size()];
  Json switched = _switch_locked(next.id);
  if (!switched.value("ok", false)) return;
  _push(page_call("profileSwitchedExternally", {switched["name"], next.id, switched["commands"]}));
}

}  // namespace quorix
