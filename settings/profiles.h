#pragma once
// Profiles: named command lists, one file each in the folder "profiles", and the file
// profiles_config.json that remembers the active one.
//
// ProfileStore does the file work only; it takes no lock. The controller serialises every
// profile operation, edit and save with one lock, and keeps the list of profiles in memory
// (reading every file at every look would cost a second with a few hundred profiles): it
// scans the folder once at start-up and keeps its list up to date with the helpers below.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/clock.h"
#include "support/json.h"

namespace quorix {
class FileSync;
}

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

// A profile file whose content cannot be used (cut short, not JSON, too large...).
struct UnreadableProfile {
  std::string id;
  std::string reason;  // in French
};

struct ProfileScan {
  std::vector<ProfileEntry> entries;  // sorted as list_profiles gives them
  std::vector<UnreadableProfile> unreadable;
};

Json profile_entries_to_json(const std::vector<ProfileEntry>& entries);

// The listing's order: display names compared in lower case, code point by code point, ties
// in the order of the ids (the file names), so the order does not depend on the folder's.
void sort_profile_entries(std::vector<ProfileEntry>& entries);
// Adds the entry, or replaces the one of the same id, keeping the order.
void put_profile_entry(std::vector<ProfileEntry>& entries, ProfileEntry entry);
void erase_profile_entry(std::vector<ProfileEntry>& entries, const std::string& profile_id);
const ProfileEntry* find_profile_entry(const std::vector<ProfileEntry>& entries,
                                       const std::string& profile_id);
// The entry of a profile's list.
ProfileEntry profile_entry(const std::string& profile_id, const std::string& name,
                           const Json& commands);

class ProfileStore {
 public:
  // Saves are flushed to the disk through `sync` when given.
  ProfileStore(std::filesystem::path base_dir, Clock& clock, FileSync* sync = nullptr);

  // The profiles folder, created when missing.
  std::filesystem::path profiles_dir() const;
  std::filesystem::path profile_path(const std::string& profile_id) const;

  // Reads every profile file of the folder: the readable ones, sorted, and the others apart.
  ProfileScan scan_profiles() const;
  // Every readable profile, sorted by lower-cased name, code point by code point.
  std::vector<ProfileEntry> list_profiles() const;
  // Throws when the file cannot be opened, read or parsed, or holds neither an object nor a
  // list (JsonParseError for the content, FileError for the file; what() in French).
  Profile read_profile(const std::string& profile_id) const;
  // Through a temporary file of its own and a rename. Throws FileError.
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

  // The ids of every "*.json" entry of the folder, readable or not, sorted.
  std::vector<std::string> listed_json_stems() const;

 private:
  std::filesystem::path base_dir_;
  Clock& clock_;
  FileSync* sync_ = nullptr;
};

}  // namespace quorix::settings
