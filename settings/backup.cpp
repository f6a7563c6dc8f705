/*
 * Packs the configuration files into a ZIP archive, for an export or the daily backup, and brings
 * such an archive back over the files on disk. Export and backup meet in write_config_archive,
 * which reads the sources into memory, then writes a temporary file that replaces the target.
 * Import runs from ArchiveScanner, which keeps the entries with expected names, through the JSON
 * checks to StagedReplace, which writes the accepted files. export_to, import_from and the daily
 * backup run their file work through `serialised`; write_config_archive and import_archive take no
 * lock themselves.
 */
#include "settings/backup.h"

#include "support/local_time.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "maintenance/archive_reader.h"
#include "maintenance/zip_writer.h"
#include "settings/profiles.h"
#include "settings/staged_files.h"
#include "support/data_file.h"
#include "support/json_file.h"
#include "support/os_files.h"
#include "support/path_text.h"
#include "support/text.h"
#include "support/unique_temp.h"
#include "voice/command_list.h"

namespace quorix::settings {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view PROFILES_ENTRY_PREFIX = "profiles/";
constexpr std::string_view JSON_SUFFIX = ".json";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string path_text(const fs::path& path) {
  return path_to_utf8(path);
}

bool ends_with_json(std::string_view name) {
  return name.size() >= JSON_SUFFIX.size() &&
         to_lower(name.substr(name.size() - JSON_SUFFIX.size())) == JSON_SUFFIX;
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string(bytes >> 20);
}

std::tm system_local_time(double epoch_s) {
  return local_time(epoch_s);
}

std::string format_time(const std::tm& time, const char* pattern) {
  char buffer[64] = {};
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &time);
  return std::string(buffer, n);
}

// The profile files of the folder, by file name.
std::vector<fs::path> profile_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // A folder that is missing or cannot be opened sets `ec` and leaves the list empty. An error on
  // the way ends the loop with the files found so far, and neither case is reported.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (ends_with_json(path_text(it->path().filename()))) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What the import keeps of an archive: the bytes of the entries it may write, by exact name.
struct ArchiveContent {
  std::map<std::string, std::string> root;      // configuration files and profiles_config.json
  std::map<std::string, std::string> profiles;  // file name under "profiles/" -> bytes
};

bool is_wanted_root_name(std::string_view name) {
  if (name == PROFILES_META_FILE_NAME) return true;
  return std::find(_EXPORTABLE_CONFIG_FILES.begin(), _EXPORTABLE_CONFIG_FILES.end(), name) !=
         _EXPORTABLE_CONFIG_FILES.end();
}

// Reads one archive into an ArchiveContent under the given limits. `total_` adds up over the life
// of the object and `scan` does not reset it, so import_archive makes a new scanner for each
// archive.
class ArchiveScanner {
 public:
  explicit ArchiveScanner(const ImportLimits& limits) : limits_(limits) {}

  ArchiveContent scan(const fs::path& archive_path) {
    ArchiveContent content;
    try {
      const auto reader = maintenance::open_zip_archive(archive_path, limits_.max_entries);
      maintenance::ArchiveEntry entry;
      std::uint64_t entries = 0;
      while (reader->next(entry)) {
        if (++entries > limits_.max_entries) too_many();
        // The names are compared as stored, byte for byte: a name is written only when it is
        // exactly one of the expected ones.
        const std::string& stored = entry.raw_name;
        // Folders, names that are not UTF-8 and unexpected names are passed over without an error.
        // Their data is not read, so it does not count towards the size limits, but they do count
        // as entries.
        if (entry.kind != maintenance::ArchiveEntryKind::File || !is_valid_utf8(stored)) continue;
        if (is_wanted_root_name(stored)) {
          content.root[stored] = read_entry(*reader, entry);
        } else if (auto file = profile_file_name_of_entry(stored)) {
          content.profiles[*file] = read_entry(*reader, entry);
        }
      }
    } catch (const maintenance::ArchiveError& error) {
      throw ConfigArchiveError(error.what());
    }
    return content;
  }

 private:
  [[noreturn]] void too_many() const {
    throw ConfigArchiveError("Archive refusée : plus de " + std::to_string(limits_.max_entries) +
                             " entrées.");
  }

  std::string read_entry(maintenance::ArchiveReader& reader,
                         const maintenance::ArchiveEntry& entry) {
    const std::string& name = entry.raw_name;
    // The declared size allows a refusal before any data is read. The blocks are measured again
    // below, because the size an archive declares need not match what comes out of it.
    if (entry.size > limits_.max_entry_bytes) too_large(name);
    std::string bytes;
    reader.read_data([&](std::string_view block) {
      // Both limits are tested before the block is appended, so `bytes` does not grow past the
      // entry cap. With a cap of 16 MiB, 15 MiB held and a block of 2 MiB, the sum is 17 MiB and
      // the entry is refused.
      if (bytes.size() + block.size() > limits_.max_entry_bytes) too_large(name);
      total_ += block.size();
      if (total_ > limits_.max_total_bytes) {
        throw ConfigArchiveError("Archive refusée : plus de " + megabytes(limits_.max_total_bytes) +
                                 " Mo de configuration une fois décompressée.");
      }
      bytes.append(block);
    });
    return bytes;
  }

  [[noreturn]] void too_large(const std::string& name) const {
    throw ConfigArchiveError("Archive refusée : l'entrée « " + name + " » dépasse " +
                             megabytes(limits_.max_entry_bytes) + " Mo une fois décompressée.");
  }

  ImportLimits limits_;
  std::uint64_t total_ = 0;
};

// Names that Windows gives to its devices whatever the extension ("nul.json" is the null
// device): a profile written there would vanish. Refused on every system, as the archives go
// from one to the other. A name ending in a dot or a space is one that Windows would shorten.
bool is_windows_device_name(std::string_view stem) {
  if (stem.empty() || stem.back() == '.' || stem.back() == ' ') return true;
  const std::string upper = [&] {
    // The part before the first dot decides: "com1.old" is reduced to "COM1" and refused like
    // "com1".
    std::string out(stem.substr(0, stem.find('.')));
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }();
  for (const char* name : {"CON", "PRN", "AUX", "NUL"}) {
    if (upper == name) return true;
  }
  // The size test makes `upper[3]` a valid index and lets longer names through: "COM1" and "LPT9"
  // are refused, "COM10" and "COM0" are not.
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// Nothing when the bytes are UTF-8 JSON whose top level its reader takes, else why not. A
// leading byte-order mark is refused: the files are written without one, and the copy must be
// exactly such a file. A file of the wrong kind would only be set aside at the next start.
std::optional<std::string> json_problem(std::string_view bytes, JsonTop expected) {
  if (bytes.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
    return "marque d'ordre des octets (BOM) en tête du fichier";
  }
  if (!is_valid_utf8(bytes)) return "texte UTF-8 invalide";
  Json document;
  try {
    document = parse_json_text(bytes);
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  const bool fits = expected == JsonTop::Array    ? document.is_array()
                    : expected == JsonTop::Object ? document.is_object()
                                                  : document.is_array() || document.is_object();
  if (!fits) {
    return expected == JsonTop::Array    ? "une liste était attendue"
           : expected == JsonTop::Object ? "un objet était attendu"
                                         : "un objet ou une liste était attendu";
  }
  return std::nullopt;
}

// A new configuration file whose top level is a list needs its own case here, or import_archive
// would refuse any archive that holds it.
JsonTop expected_top(std::string_view config_name) {
  return config_name == voice::CONFIG_FILE_NAME ? JsonTop::Array : JsonTop::Object;
}

// The set-aside copies of `names` in `dir`, by file name.
std::vector<fs::path> set_aside_copies(const fs::path& dir,
                                       const std::function<bool(std::string_view)>& of_interest) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::string name = path_text(it->path().filename());
    const std::size_t mark = name.rfind(SET_ASIDE_MARK);
    if (mark == std::string::npos || mark == 0) continue;
    if (!of_interest(std::string_view(name).substr(0, mark))) continue;
    std::error_code size_ec;
    // When the size cannot be read, file_size returns the largest uintmax_t value and sets
    // `size_ec`, so the file is left out like one over the cap and does not stop the backup.
    if (fs::file_size(it->path(), size_ec) > MAX_DATA_FILE_BYTES || size_ec) continue;
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Filters the profile entries of an import. The result is joined to the profiles folder, so it has
// to stay a single file name: "profiles/p1.json" gives "p1.json", while "profiles/a/b.json" and
// "profiles/.json" give nothing.
std::optional<std::string> profile_file_name_of_entry(std::string_view entry_name) {
  if (entry_name.substr(0, PROFILES_ENTRY_PREFIX.size()) != PROFILES_ENTRY_PREFIX) {
    return std::nullopt;
  }
  const std::string_view rest = entry_name.substr(PROFILES_ENTRY_PREFIX.size());
  if (rest.size() <= JSON_SUFFIX.size() || !ends_with_json(rest)) return std::nullopt;
  if (!is_valid_utf8(rest)) return std::nullopt;
  // The characters are read as unsigned on purpose: as signed values, UTF-8 bytes from 0x80 up
  // would be negative, fall under 0x20 and get accented names refused.
  for (unsigned char c : rest) {
    // Separators would nest; a colon names a drive or a stream; control characters are no
    // part of a file name that the program makes.
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return std::nullopt;
  }
  if (is_windows_device_name(rest.substr(0, rest.size() - JSON_SUFFIX.size()))) return std::nullopt;
  return std::string(rest);
}

ConfigBackup::ConfigBackup(fs::path base_dir, Clock& clock)
    : ConfigBackup(std::move(base_dir), clock, Hooks{}) {}

// The clock is held by reference and `hooks.sync` as a plain pointer, so both must outlive this
// object.
ConfigBackup::ConfigBackup(fs::path base_dir, Clock& clock, Hooks hooks, ImportLimits limits)
    : base_dir_(std::move(base_dir)), clock_(clock), hooks_(std::move(hooks)), limits_(limits) {}

void ConfigBackup::log(std::string_view msg, std::string_view kind) const {
  if (hooks_.log) hooks_.log(msg, kind);
}

// Callers pass lambdas that capture locals by reference, and import_from reads `outcome` straight
// afterwards. A hook that returned before `work` had finished would break both.
void ConfigBackup::serialised(const std::function<void()>& work) const {
  if (hooks_.serialise) {
    hooks_.serialise(work);
  } else {
    work();
  }
}

std::tm ConfigBackup::local_now() const {
  const double now = clock_.now_s();
  return hooks_.local_time ? hooks_.local_time(now) : system_local_time(now);
}

fs::path ConfigBackup::backups_dir() const {
  return base_dir_ / BACKUPS_DIR_NAME;
}

// Digits of fixed width, from the year down to the second, make alphabetical order the same as
// time order. The pruning in _auto_backup_config relies on this.
std::string ConfigBackup::backup_archive_name() const {
  return BACKUP_ARCHIVE_PREFIX + format_time(local_now(), "%Y%m%d_%H%M%S") + ".zip";
}

std::string ConfigBackup::backup_marker_name() const {
  return BACKUP_MARKER_PREFIX + format_time(local_now(), "%Y%m%d");
}

std::string ConfigBackup::proposed_export_name(bool all_profiles) const {
  return std::string("quorix_config") + (all_profiles ? "_profils" : "") + "_" +
         format_time(local_now(), "%Y%m%d_%H%M%S") + ".zip";
}

// Works in three stages: gather all bytes in memory, write them to a temporary file, move that
// file onto `path`. A source that cannot be read throws in the first stage, before the temporary
// file exists.
void ConfigBackup::write_config_archive(const fs::path& path, bool include_profiles,
                                        bool include_set_aside) const {
  std::vector<std::pair<std::string, std::string>> entries;
  try {
    for (const char* name : _EXPORTABLE_CONFIG_FILES) {
      const fs::path file = base_dir_ / name;
      std::error_code ec;
      // A configuration file that does not exist is left out without an error, so an archive need
      // not hold all the names.
      if (!fs::is_regular_file(file, ec)) continue;
      entries.emplace_back(name, read_file_bytes(file));
    }
    if (include_profiles) {
      const fs::path dir = base_dir_ / PROFILES_DIR_NAME;
      std::error_code ec;
      fs::create_directories(dir, ec);
      for (const fs::path& file : profile_files(dir)) {
        // The entry name is built with "/" and not taken from the path, which gives the form
        // profile_file_name_of_entry expects on every system.
        entries.emplace_back(std::string(PROFILES_ENTRY_PREFIX) + path_text(file.filename()),
                             read_file_bytes(file));
      }
      const fs::path meta = base_dir_ / PROFILES_META_FILE_NAME;
      if (fs::is_regular_file(meta, ec)) {
        entries.emplace_back(PROFILES_META_FILE_NAME, read_file_bytes(meta));
      }
    }
    if (include_set_aside) {
      // What the program could not read is the player's too: a backup keeps it.
      const auto root_file = [](std::string_view name) { return is_wanted_root_name(name); };
      for (const fs::path& file : set_aside_copies(base_dir_, root_file)) {
        entries.emplace_back(path_text(file.filename()), read_file_bytes(file));
      }
      const auto profile_file = [](std::string_view name) { return ends_with_json(name); };
      for (const fs::path& file : set_aside_copies(base_dir_ / PROFILES_DIR_NAME, profile_file)) {
        entries.emplace_back(std::string(PROFILES_ENTRY_PREFIX) + path_text(file.filename()),
                             read_file_bytes(file));
      }
    }
  } catch (const FileError& error) {
    throw ConfigArchiveError(error.what());
  }

  fs::path folder = path.parent_path();
  // A bare file name has no parent path. The temporary file must lie in the target's folder, since
  // a rename can replace a file in one step only within one file system.
  if (folder.empty()) folder = ".";
  TempPathGuard temp;
  try {
    temp.reset(create_unique_temp_file(folder, ".quorix_archive_", ".tmp"));
  } catch (const std::exception& error) {
    throw ConfigArchiveError(error.what());
  }
  try {
    maintenance::ZipWriter writer(temp.path(), clock_.now_s());
    for (const auto& [name, bytes] : entries) writer.add(name, bytes);
    // A ZIP archive ends with its central directory, so the writer has to be closed before the
    // file is flushed and moved.
    writer.close();
  } catch (const maintenance::ArchiveError& error) {
    throw ConfigArchiveError(error.what());
  }
  try {
    // The content is flushed before the move. In the other order, a power cut could leave the
    // final name on a file whose data had not reached the disk.
    if (hooks_.sync) hooks_.sync->flush_file(temp.path());
  } catch (const std::exception& error) {
    throw ConfigArchiveError(error.what());
  }
  if (const std::error_code ec = replace_file(temp.path(), path)) {
    throw ConfigArchiveError("Impossible d'écrire « " + path_text(path) + " » : " + ec.message());
  }
  temp.release();
  try {
    // A rename changes the folder and not the file's content, so the folder needs a flush of its
    // own for the new name to last.
    if (hooks_.sync) hooks_.sync->flush_folder(folder);
  } catch (const std::exception& error) {
    throw ConfigArchiveError(error.what());
  }
}

// An exception at any step jumps to the final catch. When the archive cannot be written, the
// pruning below is therefore skipped and the older archives stay.
void ConfigBackup::_auto_backup_config(bool even_if_done_today) noexcept {
  try {
    const fs::path dir = backups_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return;
    const std::string marker = backup_marker_name();
    // An error while looking for the marker counts as done, so the backup is skipped unless
    // `even_if_done_today` asks for it.
    const bool done_today = fs::exists(dir / marker, ec) || ec;
    if (done_today && !even_if_done_today) return;

    // The paths are collected first and removed after the loop, because it is unspecified whether
    // a directory iterator sees changes made while it runs.
    std::vector<fs::path> old_markers;
    std::vector<std::string> archives;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = path_text(it->path().filename());
      if (name.rfind(BACKUP_MARKER_PREFIX, 0) == 0 && name != marker)
        old_markers.push_back(it->path());
    }
    for (const fs::path& old : old_markers) {
      std::error_code ignored;
      fs::remove(old, ignored);
    }
    // The marker goes first: a backup that fails is not tried again the same day.
    if (!done_today) write_file_atomic(dir / marker, "", ".tmp", hooks_.sync);

    const fs::path archive_path = dir / backup_archive_name();
    serialised([&] { write_config_archive(archive_path, true, true); });

    ec.clear();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = path_text(it->path().filename());
      if (name.rfind(BACKUP_ARCHIVE_PREFIX, 0) == 0 && name.size() >= 4 &&
          name.compare(name.size() - 4, 4, ".zip") == 0) {
        archives.push_back(name);
      }
    }
    // The new archive is already in the list and counts towards those kept. With 12 archives and
    // BACKUP_KEEP_COUNT at 10, `excess` is 2 and the two oldest by name, at indexes 0 and 1, are
    // removed.
    std::sort(archives.begin(), archives.end());
    if (archives.size() > static_cast<std::size_t>(BACKUP_KEEP_COUNT)) {
      const std::size_t excess = archives.size() - BACKUP_KEEP_COUNT;
      for (std::size_t i = 0; i < excess; ++i) {
        std::error_code ignored;
        fs::remove(dir / path_from_utf8(archives[i]), ignored);
      }
    }
  } catch (...) {
    // A backup never reports anything nor stops the start-up.
  }
}

void ConfigBackup::dialog_failure(const std::string& reason) {
  throw std::runtime_error("Boîte de dialogue impossible à ouvrir : " + reason);
}

// Three endings stay apart: no window or a failed dialog throws, a cancel gives `ok` false with a
// null `error`, and a failed export gives `ok` false with a text. The page can thus tell a cancel
// from a failure.
Json ConfigBackup::export_config(WebViewWindow* window, bool all_profiles) const {
  if (!window) throw std::runtime_error(WINDOW_NOT_READY_TEXT);
  DialogRequest request;
  request.kind = DialogKind::Save;
  request.save_filename = proposed_export_name(all_profiles);
  request.file_types = {CONFIG_ARCHIVE_FILE_TYPE};
  const DialogOutcome outcome = window->file_dialog(request);
  if (outcome.failed()) dialog_failure(outcome.error);
  const auto& chosen = outcome.paths;
  if (!chosen || chosen->empty() || chosen->front().empty()) {
    return Json{{"ok", false}, {"error", nullptr}};
  }
  return export_to(chosen->front(), all_profiles, [window](const std::string& path) {
    return window->describe_dialog_file(DialogKind::Save, path);
  });
}

Json ConfigBackup::export_to(const std::string& chosen, bool all_profiles,
                             const std::function<std::string(const std::string&)>& shown) const {
  std::string path = chosen;
  // "config" becomes "config.zip" and "config.json" becomes "config.json.zip", while "Config.ZIP"
  // stays as it is. The length test keeps the subtraction from wrapping on names under four
  // characters.
  if (path.size() < 4 || to_lower(std::string_view(path).substr(path.size() - 4)) != ".zip") {
    path += ".zip";
  }
  try {
    serialised([&] { write_config_archive(path_from_utf8(path), all_profiles); });
  } catch (const std::exception& error) {
    // The player chose the place and may choose another: the page shows the text.
    return Json{{"ok", false}, {"error", error.what()}};
  }
  const std::string shown_path = shown ? shown(path) : path;
  log("Configuration exportée vers " + shown_path + ".", "success");
  return Json{{"ok", true}, {"path", path}, {"shownPath", shown_path}};
}

Json ConfigBackup::import_config(WebViewWindow* window) const {
  if (!window) throw std::runtime_error(WINDOW_NOT_READY_TEXT);
  DialogRequest request;
  request.kind = DialogKind::Open;
  request.file_types = {CONFIG_ARCHIVE_FILE_TYPE};
  const DialogOutcome outcome = window->file_dialog(request);
  if (outcome.failed()) dialog_failure(outcome.error);
  const auto& chosen = outcome.paths;
  const Json cancelled{{"ok", false}, {"error", nullptr}};
  if (!chosen || chosen->empty() || chosen->front().empty()) return cancelled;
  const fs::path path = path_from_utf8(chosen->front());
  std::error_code ec;
  // A path that does not lead to a regular file, such as one removed since the choice, is answered
  // like a cancel.
  if (!fs::is_regular_file(path, ec)) return cancelled;
  return import_from(path, window->describe_dialog_file(DialogKind::Open, chosen->front()));
}

Json ConfigBackup::import_from(const fs::path& archive_path, const std::string& shown) const {
  ImportOutcome outcome;
  try {
    serialised([&] { outcome = import_archive(archive_path); });
  } catch (const std::exception& error) {
    // A damaged archive: the player may choose another one. The page shows the text.
    return Json{{"ok", false}, {"error", error.what()}};
  }
  // A readable archive may still bring nothing, for example when all its names are unknown. An
  // archive with just profiles_config.json ends here too, because the metadata is not counted in
  // the outcome.
  if (outcome.imported.empty() && outcome.imported_profiles == 0) {
    return Json{{"ok", false}, {"error", NOTHING_RECOGNISED_TEXT}};
  }
  std::string detail;
  for (const std::string& name : outcome.imported) {
    if (!detail.empty()) detail += ", ";
    detail += name;
  }
  if (outcome.imported_profiles > 0) {
    if (!detail.empty()) detail += ", ";
    detail += std::to_string(outcome.imported_profiles) + " profil(s)";
  }
  log("Configuration importée depuis " + (shown.empty() ? path_text(archive_path) : shown) + " (" +
          detail + ").",
      "success");
  return Json{{"ok", true},
              {"imported", outcome.imported},
              {"importedProfiles", outcome.imported_profiles}};
}

// Collects what is to be written in `files` and hands it over in one go at the end, so a refusal
// during the checks leaves the disk untouched. A bad configuration file refuses the whole import,
// while a bad profile is skipped and not counted.
ImportOutcome ConfigBackup::import_archive(const fs::path& archive_path) const {
  // The whole archive is read and checked first: a damaged or oversized one writes nothing.
  const ArchiveContent content = ArchiveScanner(limits_).scan(archive_path);
  // The names are counted before their content is checked, so profiles with broken JSON count too.
  // A name that occurs twice counts once, as the map holds one of each.
  if (content.profiles.size() > limits_.max_profiles) {
    throw ConfigArchiveError("Archive refusée : plus de " + std::to_string(limits_.max_profiles) +
                             " profils.");
  }
  ImportOutcome outcome;
  std::vector<StagedFile> files;
  for (const char* name : _EXPORTABLE_CONFIG_FILES) {
    auto it = content.root.find(name);
    if (it == content.root.end()) continue;
    if (auto problem = json_problem(it->second, expected_top(name))) {
      throw ConfigArchiveError("« " + std::string(name) + " » n'est pas un JSON valide : " +
                               *problem + ". Aucun fichier n'a été modifié.");
    }
    files.push_back({name, it->second});
    outcome.imported.emplace_back(name);
  }
  // std::map orders the names byte by byte, which for UTF-8 is code point order.
  for (const auto& [file_name, bytes] : content.profiles) {
    if (json_problem(bytes, JsonTop::ObjectOrArray)) continue;
    files.push_back({std::string(PROFILES_DIR_NAME) + "/" + file_name, bytes});
    ++outcome.imported_profiles;
  }
  // The metadata is taken only when at least one profile comes with it. If it is broken it is
  // dropped, and the profiles are still imported.
  if (outcome.imported_profiles > 0) {
    auto meta = content.root.find(PROFILES_META_FILE_NAME);
    if (meta != content.root.end() && !json_problem(meta->second, JsonTop::Object)) {
      files.push_back({PROFILES_META_FILE_NAME, meta->second});
    }
  }
  const bool commands_imported = std::find(outcome.imported.begin(), outcome.imported.end(),
                                           voice::CONFIG_FILE_NAME) != outcome.imported.end();
  if (commands_imported && outcome.imported_profiles == 0 && hooks_.active_profile) {
    // The next start-up rewrites the working file from the active profile: without this copy
    // the imported list would be lost.
    if (auto active = hooks_.active_profile()) {
      // `at` finds its key, since commands.json is in `imported` only after it was found in
      // `root`. When no copy can be made the import goes on without it, and a copy that is made
      // does not raise imported_profiles.
      if (auto copy = active_profile_copy(*active, content.root.at(voice::CONFIG_FILE_NAME))) {
        files.push_back({std::string(PROFILES_DIR_NAME) + "/" + *active + ".json", *copy});
      }
    }
  }
  if (files.empty()) return outcome;

  try {
    StagedReplace replace(base_dir_, hooks_.sync);
    replace.stage(files);
    replace.commit(hooks_.after_each_imported_file);
  } catch (const std::exception& error) {
    throw ConfigArchiveError(std::string("Import annulé, aucun fichier n'a été modifié : ") +
                             error.what() + ".");
  }
  return outcome;
}

// Joins two sources: the name from the profile on disk and the commands from the imported bytes,
// after normalize_commands. The new document has just these two keys, so the profile's earlier
// commands are replaced and not merged. A failure here is logged and gives nothing, which lets the
// import continue.
std::optional<std::string> ConfigBackup::active_profile_copy(
    const std::string& profile_id, const std::string& commands_bytes) const {
  try {
    const Json commands = voice::normalize_commands(parse_json_text(commands_bytes));
    ProfileStore store(base_dir_, clock_);
    const Profile current = store.read_profile(profile_id);
    Json doc = Json::object();
    doc["name"] = current.name;
    doc["commands"] = commands;
    return voice::bounded_document_text(doc);
  } catch (const std::exception& error) {
    log(std::string("[Erreur] Synchronisation du profil actif après import : ") + error.what(),
        "error");
    return std::nullopt;
  }
}

}  // namespace quorix::settings
