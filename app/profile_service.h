#pragma once
// The profiles of the controller: named command lists, one file each, the active one, and the
// list of readable profiles kept in memory (scanned once at start-up, then kept up to date by
// every operation that writes or removes a profile file). It owns the profile store, that
// list and the active profile's id, and registers the profile bridge methods.
//
// Locking: the profiles share the command list's lock (CommandListService::lock()), so a
// switch, an edit and a save never interleave; every method takes it. mirror() runs under it
// already, called by the list's saves.
//
// Threads: every method may be called from any thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge_table.h"
#include "app/command_list_service.h"
#include "settings/profiles.h"
#include "support/clock.h"
#include "support/file_sync.h"
#include "support/json.h"

namespace quorix {

// What the profiles need from the controller.
struct ProfileHost {
  // Writes one journal line (text, kind).
  std::function<void(std::string_view text, std::string_view kind)> log;
  // Runs a script in the panel.
  std::function<void(std::string_view script)> push;
  // Renames an unusable file beside itself; the notice says where (`shown_name` names it).
  std::function<std::string(const std::filesystem::path& file, const std::string& shown_name,
                            const std::string& reason)>
      set_aside_notice;
  // Records a notice about the data files for the panel.
  std::function<void(const std::string& text)> data_notice;
};

class ProfileService {
 public:
  // `clock` and `commands` must outlive this object; `file_sync` may be null.
  ProfileService(const std::filesystem::path& base_dir, Clock& clock, FileSync* file_sync,
                 CommandListService& commands, ProfileHost host);
  ProfileService(const ProfileService&) = delete;
  ProfileService& operator=(const ProfileService&) = delete;

  void register_bridge_methods(BridgeTable& table);

  // Start-up: first-run migration, unreadable profiles set aside, the active profile chosen
  // and its list published (and written to the working file).
  void start();

  std::optional<std::string> active_id() const;
  // The active profile's name; "" when none is active.
  std::string active_name() const;
  // The readable profiles as the page lists them (id, name, count).
  Json entries() const;
  // {"profiles": entries(), "active": id or null}.
  Json list() const;

  // The answers below are the page's: a mapping with "ok" and, on a refusal the player can act
  // on (an empty or taken name, an unknown or unreadable profile), "error". A file that cannot
  // be written or removed throws: the call is rejected.
  Json switch_to(const std::string& profile_id);
  Json create(const std::string& name, bool duplicate_current = false);
  Json rename(const std::string& profile_id, const std::string& new_name);
  Json remove(const std::string& profile_id);
  // The profile-cycle hotkey: the next profile in list order, told to the panel.
  void cycle();

  // Reads the folder again (after an import changed the files).
  void rescan();
  // Writes a saved list into the active profile's file, when it exists; a file found unusable
  // is set aside first. Best effort. Called by the list's saves, under the list's lock.
  void mirror(const Json& commands);
  // Forgets the profiles in memory (the reset, which removed their files).
  void forget();

 private:
  Json switch_locked(const std::string& profile_id);

  CommandListService& commands_;
  const ProfileHost host_;
  const std::filesystem::path working_file_;
  settings::ProfileStore store_;
  // Under the list's lock.
  std::optional<std::string> active_id_;
  std::vector<settings::ProfileEntry> entries_;
};

}  // namespace quorix
