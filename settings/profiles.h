#pragma once
// Profiles: named command lists, one file each in the folder "profiles", and the file
// profiles_config.json that remembers the active one.
//
// ProfileStore does the file work only; it takes no lock. The controller serialises every
// profile operation, edit and save with one lock.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/clock.h"
#include "support/json.h"

namespace quorix::settings {

inline constexpr const char* PROFILES_DIR_NAME = "profiles";
inline constexpr const char* PROFILES_META_FILE_NAME = "profiles_config.json";
inline constexpr const char* DEFAULT_PROFILE_NAME = "Défaut";

struct ProfileEntry {
  std::string id;
  std::string name;
  std::size_t count = 0;  // command items; titles are not counted
  Json to_json() const;
};

struct Profile {
  std::string name;
  Json commands;  // normalised
};

Json profile_entries_to_json(const std::vector<ProfileEntry>& entries);

class ProfileStore {
 public:
  ProfileStore(std::filesystem::path base_dir, Clock& clock);

  // The profiles folder, created when missing.
  std::filesystem::path profiles_dir() const;
  std::filesystem::path profile_path(const std::string& profile_id) const;

  // Every readable profile, sorted by lower-cased name, code point by code point (stable).
  std::vector<ProfileEntry> list_profiles() const;
  // Throws when the file cannot be opened, read or parsed.
  Profile read_profile(const std::string& profile_id) const;
  // Through "<id>.json.tmp" and a rename. Throws FileError.
  void write_profile(const std::string& profile_id, const std::string& display_name,
                     const Json& commands) const;
  // "p" + current milliseconds, waiting a millisecond while that id exists.
  std::string new_profile_id() const;

  std::optional<std::string> load_active_profile_id() const;
  // Failures to write are ignored.
  void save_active_profile_id(const std::string& profile_id) const;

  // First run: with no "*.json" entry in the profiles folder, creates "Défaut" from
  // `initial_commands()`, makes it active and gives its id; otherwise nothing.
  std::optional<std::string> ensure_profiles_migrated(
      const std::function<Json()>& initial_commands) const;

  // Rewrites the profile file with its current display name and `commands`, only when the file
  // exists. Failures are ignored.
  void mirror(const std::string& profile_id, const Json& commands) const;

 private:
  std::vector<std::string> listed_json_stems() const;
  std::filesystem::path base_dir_;
  Clock& clock_;
};

}  // namespace quorix::settings
