#include "settings/backup.h"

#include "support/local_time.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "settings/profiles.h"
#include "settings/staged_files.h"
#include "support/data_file.h"
#include "support/json_file.h"
#include "support/text.h"
#include "support/unique_temp.h"
#include "voice/command_list.h"

namespace quorix::settings {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view PROFILES_ENTRY_PREFIX = "profiles/";
constexpr std::string_view JSON_SUFFIX = ".json";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "erreur inconnue";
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
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (ends_with_json(path_text(it->path().filename()))) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ZipWriter {
 public:
  ZipWriter(const fs::path& path, double mtime_s) : mtime_s_(mtime_s) {
    writer_.reset(archive_write_new());
    if (!writer_) throw ConfigArchiveError("Mémoire insuffisante pour écrire l'archive.");
    if (archive_write_set_format_zip(writer_.get()) != ARCHIVE_OK ||
        archive_write_set_options(writer_.get(), "zip:compression=deflate") != ARCHIVE_OK ||
        archive_write_set_options(writer_.get(), "zip:hdrcharset=UTF-8") != ARCHIVE_OK) {
      fail();
    }
    if (archive_write_open_filename(writer_.get(), path.c_str()) != ARCHIVE_OK) fail();
  }

  void add(const std::string& name, const std::string& bytes) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    if (!entry) throw ConfigArchiveError("Mémoire insuffisante pour écrire l'archive.");
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_mtime(entry.get(), static_cast<time_t>(mtime_s_), 0);
    if (archive_write_header(writer_.get(), entry.get()) != ARCHIVE_OK) fail();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const la_ssize_t n =
          archive_write_data(writer_.get(), bytes.data() + done, bytes.size() - done);
      if (n <= 0) fail();
      done += static_cast<std::size_t>(n);
    }
    if (archive_write_finish_entry(writer_.get()) != ARCHIVE_OK) fail();
  }

  void close() {
    if (archive_write_close(writer_.get()) != ARCHIVE_OK) fail();
  }

 private:
  [[noreturn]] void fail() {
    throw ConfigArchiveError("Écriture de l'archive impossible : " + archive_text(writer_.get()));
  }
  std::unique_ptr<archive, WriterFree> writer_;
  double mtime_s_ = 0.0;
};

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

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint64_t le64(const std::string& b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | static_cast<std::uint64_t>(le32(b, at + 4))
                                                       << 32;
}

std::string read_range(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (!in || static_cast<std::uint64_t>(in.gcount()) != size) {
    throw ConfigArchiveError("Archive ZIP endommagée : répertoire central illisible.");
  }
  return bytes;
}

struct RawEntry {
  std::string name;
  std::uint32_t local_offset = 0;
};

// The entry names exactly as the archive's central directory stores them, in the order of their
// data in the file (the order in which the archive library reads them). The library rewrites
// some names (a backslash becomes a slash) and gives none for a UTF-8 name that the C locale
// cannot show, so the names are taken from here.
std::vector<RawEntry> raw_central_entries(const fs::path& path, std::uint64_t max_entries) {
  const auto damaged = [] {
    return ConfigArchiveError("Archive ZIP illisible ou endommagée : fin d'archive introuvable.");
  };
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const std::uint64_t file_size = fs::file_size(path, ec);
  if (!in || ec) throw damaged();
  constexpr std::uint64_t EOCD_SIZE = 22;
  if (file_size < EOCD_SIZE) throw damaged();
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, EOCD_SIZE + 65535);
  const std::uint64_t tail_start = file_size - tail_size;
  const std::string tail = read_range(in, tail_start, tail_size);
  std::size_t eocd = std::string::npos;
  for (std::size_t i = tail.size() - EOCD_SIZE + 1; i-- > 0;) {
    if (le32(tail, i) == 0x06054b50 && i + EOCD_SIZE + le16(tail, i + 20) == tail.size()) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) throw damaged();
  std::uint64_t count = le16(tail, eocd + 10);
  std::uint64_t cd_size = le32(tail, eocd + 12);
  std::uint64_t cd_offset = le32(tail, eocd + 16);
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
    // Zip64: the locator just before the end record gives the real record.
    const std::uint64_t locator = tail_start + eocd;
    if (locator < 20) throw damaged();
    const std::string loc = read_range(in, locator - 20, 20);
    if (le32(loc, 0) != 0x07064b50) throw damaged();
    const std::uint64_t record_at = le64(loc, 8);
    if (record_at > file_size || file_size - record_at < 56) throw damaged();
    const std::string record = read_range(in, record_at, 56);
    if (le32(record, 0) != 0x06064b50) throw damaged();
    count = le64(record, 32);
    cd_size = le64(record, 40);
    cd_offset = le64(record, 48);
  }
  if (count > max_entries) {
    throw ConfigArchiveError("Archive refusée : plus de " + std::to_string(max_entries) +
                             " entrées.");
  }
  // Each entry takes at least 46 bytes of the directory and at most 46 + 3 × 65535.
  if (cd_offset > file_size || cd_size > file_size - cd_offset ||
      cd_size > (count + 1) * (46 + 3 * 65535ull)) {
    throw damaged();
  }
  const std::string cd = read_range(in, cd_offset, cd_size);
  std::vector<RawEntry> entries;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (cd.size() - at < 46 || le32(cd, at) != 0x02014b50) throw damaged();
    const std::size_t name_len = le16(cd, at + 28);
    const std::size_t extra_len = le16(cd, at + 30);
    const std::size_t comment_len = le16(cd, at + 32);
    if (cd.size() - at - 46 < name_len + extra_len + comment_len) throw damaged();
    entries.push_back({cd.substr(at + 46, name_len), le32(cd, at + 42)});
    at += 46 + name_len + extra_len + comment_len;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) {
    return a.local_offset < b.local_offset;
  });
  return entries;
}

class ArchiveScanner {
 public:
  explicit ArchiveScanner(const ImportLimits& limits) : limits_(limits) {}

  ArchiveContent scan(const fs::path& archive_path) {
    const std::vector<RawEntry> raw = raw_central_entries(archive_path, limits_.max_entries);
    std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    if (!reader) throw ConfigArchiveError("Mémoire insuffisante pour lire l'archive.");
    archive_read_support_format_zip_seekable(reader.get());
    // Names without the UTF-8 flag are read as UTF-8 too: the comparison is of bytes.
    archive_read_set_options(reader.get(), "zip:hdrcharset=UTF-8");
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
      throw ConfigArchiveError("Archive ZIP illisible ou endommagée : " +
                               archive_text(reader.get()));
    }
    ArchiveContent content;
    std::uint64_t entries = 0;
    archive_entry* entry = nullptr;
    while (true) {
      const int status = archive_read_next_header(reader.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      if (status < ARCHIVE_WARN) {
        throw ConfigArchiveError("Archive ZIP endommagée : " + archive_text(reader.get()));
      }
      if (++entries > limits_.max_entries) {
        throw ConfigArchiveError("Archive refusée : plus de " +
                                 std::to_string(limits_.max_entries) + " entrées.");
      }
      if (entries > raw.size()) throw mismatch();
      const std::string& stored = raw[entries - 1].name;
      check_same_name(entry, stored);
      if (archive_entry_filetype(entry) != AE_IFREG || !is_valid_utf8(stored)) continue;
      const std::optional<std::string> name = stored;
      if (is_wanted_root_name(*name)) {
        content.root[*name] = read_entry(reader.get(), entry, *name);
      } else if (auto file = profile_file_name_of_entry(*name)) {
        content.profiles[*file] = read_entry(reader.get(), entry, *name);
      }
    }
    if (entries != raw.size()) throw mismatch();
    return content;
  }

 private:
  static ConfigArchiveError mismatch() {
    return ConfigArchiveError(
        "Archive ZIP endommagée : le répertoire central ne correspond pas aux entrées.");
  }

  // The library's own reading of the name, when it gives one, must be the stored name (some
  // names are shown with their backslashes as slashes): otherwise the data read is not that
  // entry's.
  static void check_same_name(archive_entry* entry, const std::string& stored) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* shown = utf8 ? utf8 : archive_entry_pathname(entry);
    if (!shown) return;
    std::string converted = stored;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    const std::string_view seen = shown;
    const auto same = [&seen](std::string_view name) {
      // Folder entries may be shown with or without their final slash.
      return seen == name ||
             (!name.empty() && name.back() == '/' && seen == name.substr(0, name.size() - 1));
    };
    if (!same(stored) && !same(converted)) throw mismatch();
  }

  std::string read_entry(archive* reader, archive_entry* entry, const std::string& name) {
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) >
            limits_.max_entry_bytes) {
      too_large(name);
    }
    std::string bytes;
    char block[65536];
    while (true) {
      const la_ssize_t n = archive_read_data(reader, block, sizeof block);
      if (n == 0) break;
      if (n < 0) {
        throw ConfigArchiveError("Archive ZIP endommagée (« " + name +
                                 " ») : " + archive_text(reader));
      }
      const auto size = static_cast<std::uint64_t>(n);
      if (bytes.size() + size > limits_.max_entry_bytes) too_large(name);
      total_ += size;
      if (total_ > limits_.max_total_bytes) {
        throw ConfigArchiveError("Archive refusée : plus de " + megabytes(limits_.max_total_bytes) +
                                 " Mo de configuration une fois décompressée.");
      }
      bytes.append(block, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  [[noreturn]] void too_large(const std::string& name) const {
    throw ConfigArchiveError("Archive refusée : l'entrée « " + name + " » dépasse " +
                             megabytes(limits_.max_entry_bytes) + " Mo une fois décompressée.");
  }

  ImportLimits limits_;
  std::uint64_t total_ = 0;
};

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
    if (fs::file_size(it->path(), size_ec) > MAX_DATA_FILE_BYTES || size_ec) continue;
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::optional<std::string> profile_file_name_of_entry(std::string_view entry_name) {
  if (entry_name.substr(0, PROFILES_ENTRY_PREFIX.size()) != PROFILES_ENTRY_PREFIX) {
    return std::nullopt;
  }
  const std::string_view rest = entry_name.substr(PROFILES_ENTRY_PREFIX.size());
  if (rest.size() <= JSON_SUFFIX.size() || !ends_with_json(rest)) return std::nullopt;
  if (!is_valid_utf8(rest)) return std::nullopt;
  for (unsigned char c : rest) {
    // Separators would nest; a colon names a drive or a stream; control characters are no
    // part of a file name that the program makes.
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return std::nullopt;
  }
  return std::string(rest);
}

ConfigBackup::ConfigBackup(fs::path base_dir, Clock& clock)
    : ConfigBackup(std::move(base_dir), clock, Hooks{}) {}

ConfigBackup::ConfigBackup(fs::path base_dir, Clock& clock, Hooks hooks, ImportLimits limits)
    : base_dir_(std::move(base_dir)), clock_(clock), hooks_(std::move(hooks)), limits_(limits) {}

void ConfigBackup::log(std::string_view msg, std::string_view kind) const {
  if (hooks_.log) hooks_.log(msg, kind);
}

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

void ConfigBackup::write_config_archive(const fs::path& path, bool include_profiles,
                                        bool include_set_aside) const {
  std::vector<std::pair<std::string, std::string>> entries;
  try {
    for (const char* name : _EXPORTABLE_CONFIG_FILES) {
      const fs::path file = base_dir_ / name;
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) continue;
      entries.emplace_back(name, read_file_bytes(file));
    }
    if (include_profiles) {
      const fs::path dir = base_dir_ / PROFILES_DIR_NAME;
      std::error_code ec;
      fs::create_directories(dir, ec);
      for (const fs::path& file : profile_files(dir)) {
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
  if (folder.empty()) folder = ".";
  TempPathGuard temp;
  try {
    temp.reset(create_unique_temp_file(folder, ".quorix_archive_", ".tmp"));
  } catch (const std::exception& error) {
    throw ConfigArchiveError(error.what());
  }
  {
    ZipWriter writer(temp.path(), clock_.now_s());
    for (const auto& [name, bytes] : entries) writer.add(name, bytes);
    writer.close();
  }
  try {
    if (hooks_.sync) hooks_.sync->flush_file(temp.path());
  } catch (const std::exception& error) {
    throw ConfigArchiveError(error.what());
  }
  std::error_code ec;
  fs::rename(temp.path(), path, ec);
  if (ec) {
    throw ConfigArchiveError("Impossible d'écrire « " + path_text(path) + " » : " + ec.message());
  }
  temp.release();
  try {
    if (hooks_.sync) hooks_.sync->flush_folder(folder);
  } catch (const std::exception& error) {
    throw ConfigArchiveError(error.what());
  }
}

void ConfigBackup::_auto_backup_config(bool even_if_done_today) noexcept {
  try {
    const fs::path dir = backups_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return;
    const std::string marker = backup_marker_name();
    const bool done_today = fs::exists(dir / marker, ec) || ec;
    if (done_today && !even_if_done_today) return;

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
    std::sort(archives.begin(), archives.end());
    if (archives.size() > static_cast<std::size_t>(BACKUP_KEEP_COUNT)) {
      const std::size_t excess = archives.size() - BACKUP_KEEP_COUNT;
      for (std::size_t i = 0; i < excess; ++i) {
        std::error_code ignored;
        fs::remove(dir / fs::u8path(archives[i]), ignored);
      }
    }
  } catch (...) {
    // A backup never reports anything nor stops the start-up.
  }
}

Json ConfigBackup::dialog_failure(const std::string& reason) const {
  const std::string text = "Boîte de dialogue impossible à ouvrir : " + reason;
  log("[Erreur] " + text, "error");
  return Json{{"ok", false}, {"error", text}};
}

Json ConfigBackup::export_config(WebViewWindow* window, bool all_profiles) const {
  if (!window) return Json{{"ok", false}, {"error", WINDOW_NOT_READY_TEXT}};
  DialogRequest request;
  request.kind = DialogKind::Save;
  request.save_filename = proposed_export_name(all_profiles);
  request.file_types = {CONFIG_ARCHIVE_FILE_TYPE};
  const DialogOutcome outcome = window->file_dialog(request);
  if (outcome.failed()) return dialog_failure(outcome.error);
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
  if (path.size() < 4 || to_lower(std::string_view(path).substr(path.size() - 4)) != ".zip") {
    path += ".zip";
  }
  try {
    serialised([&] { write_config_archive(fs::u8path(path), all_profiles); });
  } catch (const std::exception& error) {
    log(std::string("[Erreur] Export de la configuration : ") + error.what(), "error");
    return Json{{"ok", false}, {"error", error.what()}};
  }
  const std::string shown_path = shown ? shown(path) : path;
  log("Configuration exportée vers " + shown_path + ".", "success");
  return Json{{"ok", true}, {"path", path}, {"shownPath", shown_path}};
}

Json ConfigBackup::import_config(WebViewWindow* window) const {
  if (!window) return Json{{"ok", false}, {"error", WINDOW_NOT_READY_TEXT}};
  DialogRequest request;
  request.kind = DialogKind::Open;
  request.file_types = {CONFIG_ARCHIVE_FILE_TYPE};
  const DialogOutcome outcome = window->file_dialog(request);
  if (outcome.failed()) return dialog_failure(outcome.error);
  const auto& chosen = outcome.paths;
  const Json cancelled{{"ok", false}, {"error", nullptr}};
  if (!chosen || chosen->empty() || chosen->front().empty()) return cancelled;
  const fs::path path = fs::u8path(chosen->front());
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return cancelled;
  return import_from(path, window->describe_dialog_file(DialogKind::Open, chosen->front()));
}

Json ConfigBackup::import_from(const fs::path& archive_path, const std::string& shown) const {
  ImportOutcome outcome;
  try {
    serialised([&] { outcome = import_archive(archive_path); });
  } catch (const std::exception& error) {
    log(std::string("[Erreur] Import de la configuration : ") + error.what(), "error");
    return Json{{"ok", false}, {"error", error.what()}};
  }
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

ImportOutcome ConfigBackup::import_archive(const fs::path& archive_path) const {
  // The whole archive is read and checked first: a damaged or oversized one writes nothing.
  const ArchiveContent content = ArchiveScanner(limits_).scan(archive_path);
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
