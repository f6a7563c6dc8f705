/*
 * Stores each command list as a JSON file named by its id, with the active id in a separate file
 * beside the profiles folder. Listing goes from file names through read_profile to sorted entries,
 * and nothing is cached, so each scan reads the disk again. The free functions keep a caller's own
 * vector of entries in the same order as a scan, without touching the files.
 */
#include "settings/profiles.h"

#include <algorithm>
#include <cmath>

#include "settings/settings_texts.h"
#include "support/data_file.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "support/text.h"
#include "voice/command_list.h"

namespace quorix::settings {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view PROFILE_SUFFIX = ".json";

bool is_profile_file_name(const std::string& name) {
  // The length test must come first: for a shorter name the unsigned subtraction would wrap and
  // substr would throw.
  return name.size() >= PROFILE_SUFFIX.size() &&
         to_lower(std::string_view(name).substr(name.size() - PROFILE_SUFFIX.size())) ==
             PROFILE_SUFFIX;
}

std::size_t count_commands(const Json& commands) {
  std::size_t n = 0;
  for (const auto& item : commands)
    if (!voice::is_title_item(item)) ++n;
  return n;
}

}  // namespace

Json ProfileEntry::to_json() const {
  return Json{{"id", id}, {"name", name}, {"count", count}};
}

Json profile_entries_to_json(const std::vector<ProfileEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(e.to_json());
  return out;
}

// Sorts by lower-cased name, then by id when names are equal. Names are compared by code point,
// not by dictionary rules, so "é" (U+00E9) comes after "z" (U+007A).
void sort_profile_entries(std::vector<ProfileEntry>& entries) {
  std::vector<std::pair<std::u32string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    keys.emplace_back(to_lower(std::u32string_view(utf8_to_u32(entries[i].name))), i);
  // Only the keys move during the sort. The entries must stay in place until it ends, because the
  // comparison reads their ids through the stored positions.
  std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].id < entries[b.second].id;
  });
  std::vector<ProfileEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  entries = std::move(sorted);
}

void put_profile_entry(std::vector<ProfileEntry>& entries, ProfileEntry entry) {
  // Removing the old entry first keeps one entry per id when a profile is renamed or its count
  // changes.
  erase_profile_entry(entries, entry.id);
  entries.push_back(std::move(entry));
  sort_profile_entries(entries);
}

void erase_profile_entry(std::vector<ProfileEntry>& entries, const std::string& profile_id) {
  // `profile_id` must not refer to an id inside `entries`, since elements are moved over one
  // another while erasing.
  std::erase_if(entries, [&](const ProfileEntry& e) { return e.id == profile_id; });
}

const ProfileEntry* find_profile_entry(const std::vector<ProfileEntry>& entries,
                                       const std::string& profile_id) {
  // The pointer found here is good only until the vector is next changed, sorting included.
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const ProfileEntry& e) { return e.id == profile_id; });
  return it == entries.end() ? nullptr : &*it;
}

ProfileEntry profile_entry(const std::string& profile_id, const std::string& name,
                           const Json& commands) {
  return ProfileEntry{profile_id, name, count_commands(commands)};
}

ProfileStore::ProfileStore(fs::path base_dir, Clock& clock, FileSync* sync)
    : base_dir_(std::move(base_dir)), clock_(clock), sync_(sync) {}

fs::path ProfileStore::profiles_dir() const {
  fs::path dir = base_dir_ / PROFILES_DIR_NAME;
  std::error_code ignored;
  // The folder is made on demand, even for reads. A failure is not reported here: it shows up when
  // a file is written, or as an empty listing.
  fs::create_directories(dir, ignored);
  return dir;
}

fs::path ProfileStore::profile_path(const std::string& profile_id) const {
  return profiles_dir() / (profile_id + ".json");
}

std::vector<std::string> ProfileStore::listed_json_stems() const {
  std::vector<std::string> stems;
  std::error_code ec;
  // The error_code forms end the loop on a folder error instead of throwing, so the names gathered
  // so far are still returned.
  for (fs::directory_iterator it(profiles_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = path_to_utf8(it->path().filename());
    if (is_profile_file_name(name))
      stems.push_back(name.substr(0, name.size() - PROFILE_SUFFIX.size()));
  }
  // The folder's own order is the filesystem's; sorting the names first makes ties between
  // equal display names stable from one listing to the next.
  std::sort(stems.begin(), stems.end());
  return stems;
}

ProfileScan ProfileStore::scan_profiles() const {
  ProfileScan scan;
  for (const auto& id : listed_json_stems()) {
    // Caught per profile, so one damaged file is reported in `unreadable` while the others are
    // still listed.
    try {
      Profile p = read_profile(id);
      scan.entries.push_back(profile_entry(id, p.name, p.commands));
    } catch (const std::exception& e) {
      scan.unreadable.push_back({id, e.what()});
    }
  }
  sort_profile_entries(scan.entries);
  return scan;
}

std::vector<ProfileEntry> ProfileStore::list_profiles() const {
  return scan_profiles().entries;
}

Profile ProfileStore::read_profile(const std::string& profile_id) const {
  DataFileRead file = read_data_file(profile_path(profile_id), JsonTop::ObjectOrArray);
  if (file.state == DataFileRead::State::Missing) {
    throw FileError(profile_file_gone_text(profile_id));
  }
  if (file.state == DataFileRead::State::Unusable) throw JsonParseError(file.reason);
  const Json& doc = file.value;
  Profile profile;
  // Two layouts are accepted: an object with "name" and "commands", or a bare array of commands,
  // which takes the id as its name.
  if (doc.is_object()) {
    std::string name;
    auto it = doc.find("name");
    if (it != doc.end() && !it->is_null()) {
      // A name of another type is kept as its JSON text, so 12 becomes "12". A missing, null or
      // blank name falls back to the id below.
      name = it->is_string() ? trim(it->get_ref<const std::string&>()) : trim(it->dump());
    }
    profile.name = name.empty() ? profile_id : name;
    auto cmds = doc.find("commands");
    profile.commands = voice::normalize_commands(cmds == doc.end() ? Json::array() : *cmds);
  } else {
    profile.name = profile_id;
    profile.commands = voice::normalize_commands(doc);
  }
  return profile;
}

void ProfileStore::write_profile(const std::string& profile_id, const std::string& display_name,
                                 const Json& commands) const {
  Json doc = Json::object();
  doc["name"] = display_name;
  // Passed on as given; read_profile normalises the commands when they are loaded again.
  doc["commands"] = commands;
  write_file_atomic(profile_path(profile_id), voice::bounded_document_text(doc), ".tmp", sync_);
}

std::string ProfileStore::new_profile_id() const {
  for (;;) {
    // The id is the time in whole milliseconds: 1700000000.1234 s gives "p1700000000123".
    auto ms = static_cast<long long>(std::floor(clock_.now_s() * 1000.0));
    std::string id = "p";
    id += std::to_string(ms);
    std::error_code ec;
    // An id counts as taken only once its file exists, so the caller must write the profile before
    // asking for another id.
    if (!fs::exists(profile_path(id), ec)) return id;
    // Lets the clock move on, so that the next pass tries a new millisecond.
    clock_.sleep_s(0.001);
  }
}

std::optional<std::string> ProfileStore::load_active_profile_id() const {
  auto doc = try_read_json_file(base_dir_ / PROFILES_META_FILE_NAME);
  if (!doc || !doc->is_object()) return std::nullopt;
  // Only the form of the value is checked; the id may name a profile that has since been deleted.
  auto it = doc->find("active");
  if (it == doc->end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

void ProfileStore::save_active_profile_id(const std::string& profile_id) const {
  try {
    write_json_file_atomic(base_dir_ / PROFILES_META_FILE_NAME, Json{{"active", profile_id}},
                           ".tmp", sync_);
  } catch (const std::exception&) {
    // The active profile is remembered again at the next switch.
  }
}

std::optional<std::string> ProfileStore::ensure_profiles_migrated(
    const std::function<Json()>& initial_commands) const {
  // Unreadable profile files count too, so a folder holding only damaged ones is left alone.
  // `initial_commands` is called only when there are none at all.
  if (!listed_json_stems().empty()) return std::nullopt;
  std::string id = new_profile_id();
  // Written before the id is saved as active: if writing throws, the active id does not point at a
  // profile that was never stored.
  write_profile(id, DEFAULT_PROFILE_NAME, initial_commands());
  save_active_profile_id(id);
  return id;
}

}  // namespace quorix::settings
