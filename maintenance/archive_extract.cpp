#include "maintenance/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quorix::maintenance {

namespace fs = std::filesystem;

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

std::string archive_error_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "erreur inconnue";
}

std::vector<std::string> split_name(std::string_view name) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  return parts;
}

bool has_drive_letter(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// The entry's path inside the target folder as a list of plain steps, or nothing when the name
// leads out of it and such names are refused. An empty list: the folder itself.
std::optional<std::vector<std::string>> safe_steps(std::string_view name, UnsafeEntryNames rule) {
  const bool absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
  std::vector<std::string> steps;
  bool unsafe = absolute;
  bool first = true;
  for (std::string& part : split_name(name)) {
    if (first && has_drive_letter(part)) {
      unsafe = true;
      part = part.substr(2);
    }
    first = false;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') != std::string::npos) {
      unsafe = true;
      continue;
    }
    steps.push_back(std::move(part));
  }
  if (unsafe && rule == UnsafeEntryNames::Refuse) return std::nullopt;
  return steps;
}

fs::path join(const fs::path& root, const std::vector<std::string>& steps) {
  fs::path out = root;
  for (const auto& step : steps) out /= fs::u8path(step);
  return out;
}

// Creates the folders from `root` down to (and including) `steps[0..count)`. Refuses to go
// through anything that is not a real folder, such as a symbolic link made by an earlier entry.
void make_real_folders(const fs::path& root, const std::vector<std::string>& steps,
                       std::size_t count, std::string_view entry_name) {
  fs::path current = root;
  for (std::size_t i = 0; i < count; ++i) {
    current /= fs::u8path(steps[i]);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    if (fs::is_directory(status)) continue;
    if (fs::exists(status)) {
      throw ArchiveError("Entrée d'archive refusée (passe par un lien ou un fichier) : « " +
                         std::string(entry_name) + " »");
    }
    fs::create_directory(current, ec);
    if (ec) {
      throw ArchiveError("Impossible de créer le dossier « " + current.string() +
                         " » : " + ec.message());
    }
  }
}

// Makes room for a new file or link at `path`: an earlier entry of the same name (file or link)
// is replaced, a folder is not.
void clear_target(const fs::path& path, std::string_view entry_name) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return;
  if (fs::is_directory(status)) {
    throw ArchiveError("Entrée d'archive en conflit avec un dossier : « " +
                       std::string(entry_name) + " »");
  }
  fs::remove(path, ec);
}

// A relative link target, resolved from the link's folder, stays inside the root.
bool link_stays_inside(const std::vector<std::string>& link_steps, std::string_view target) {
  if (target.empty() || target.front() == '/' || target.front() == '\\') return false;
  std::vector<std::string> resolved(link_steps.begin(), link_steps.end() - 1);
  bool first = true;
  for (const std::string& part : split_name(target)) {
    if (first && has_drive_letter(part)) return false;
    first = false;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (resolved.empty()) return false;
      resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  return true;
}

class Extractor {
 public:
  Extractor(fs::path root, const ArchiveLimits& limits) : root_(std::move(root)), limits_(limits) {}

  void run(const fs::path& archive_path) {
    ArchivePtr reader(archive_read_new());
    if (!reader) throw ArchiveError("Mémoire insuffisante pour lire l'archive");
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_bzip2(reader.get());
    archive_read_support_filter_xz(reader.get());
    if (archive_read_open_filename(reader.get(), archive_path.string().c_str(), 1 << 16) !=
        ARCHIVE_OK) {
      throw ArchiveError("Archive illisible « " + archive_path.filename().string() +
                         " » : " + archive_error_text(reader.get()));
    }
    archive_entry* entry = nullptr;
    while (true) {
      const int status = archive_read_next_header(reader.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      if (status < ARCHIVE_WARN) {
        throw ArchiveError("Archive endommagée : " + archive_error_text(reader.get()));
      }
      if (++entries_ > limits_.max_entries) {
        throw ArchiveError("Archive refusée : plus de " + std::to_string(limits_.max_entries) +
                           " entrées.");
      }
      extract_entry(reader.get(), entry);
    }
    check_links_resolve_inside();
  }

 private:
  std::string entry_name(archive_entry* entry) const {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (utf8) return utf8;
    const char* raw = archive_entry_pathname(entry);
    return raw ? raw : "";
  }

  void extract_entry(archive* reader, archive_entry* entry) {
    const std::string name = entry_name(entry);
    auto steps = safe_steps(name, limits_.unsafe_names);
    if (!steps) {
      throw ArchiveError("Archive refusée : l'entrée « " + name +
                         " » sortirait du dossier d'extraction.");
    }
    const char* hardlink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    if (steps->empty()) return;  // the folder itself
    const fs::path path = join(root_, *steps);

    if (hardlink) {
      make_real_folders(root_, *steps, steps->size() - 1, name);
      copy_hard_link(*steps, hardlink, path, name);
      return;
    }
    if (type == AE_IFDIR) {
      make_real_folders(root_, *steps, steps->size(), name);
      return;
    }
    if (type == AE_IFLNK) {
      make_real_folders(root_, *steps, steps->size() - 1, name);
      make_link(*steps, entry, path, name);
      return;
    }
    if (type != AE_IFREG && type != 0) return;  // devices, pipes, sockets
    make_real_folders(root_, *steps, steps->size() - 1, name);
    clear_target(path, name);
    write_file(reader, path, static_cast<unsigned>(archive_entry_perm(entry)), name);
  }

  void write_file(archive* reader, const fs::path& path, unsigned mode, const std::string& name) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) throw ArchiveError("Impossible d'écrire « " + path.string() + " »");
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      la_int64_t written = 0;
      while (true) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) {
          throw ArchiveError("Archive endommagée (« " + name +
                             " ») : " + archive_error_text(reader));
        }
        if (offset < written ||
            offset - written > static_cast<la_int64_t>(limits_.max_unpacked_bytes)) {
          throw ArchiveError("Archive endommagée (« " + name + " »)");
        }
        // Sparse entries: the holes are zeros, and count like the rest.
        const std::uint64_t hole = static_cast<std::uint64_t>(offset - written);
        count_bytes(hole + size);
        if (hole > 0) {
          out.seekp(offset);
        }
        out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
        if (!out) throw ArchiveError("Écriture impossible dans « " + path.string() + " »");
        written = offset + static_cast<la_int64_t>(size);
      }
      out.close();
      if (!out) throw ArchiveError("Écriture impossible dans « " + path.string() + " »");
    }
    // Only the executable bits are carried over; everything else is a plain user file.
    fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read;
    if (mode & 0111)
      perms |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    std::error_code ec;
    fs::permissions(path, perms, fs::perm_options::replace, ec);
  }

  void count_bytes(std::uint64_t bytes) {
    unpacked_bytes_ += bytes;
    if (unpacked_bytes_ > limits_.max_unpacked_bytes) {
      throw ArchiveError("Archive refusée : plus de " +
                         std::to_string(limits_.max_unpacked_bytes / 1048576) +
                         " Mo une fois décompressée.");
    }
  }

  void make_link(const std::vector<std::string>& steps, archive_entry* entry, const fs::path& path,
                 const std::string& name) {
    const char* utf8 = archive_entry_symlink_utf8(entry);
    const char* raw = archive_entry_symlink(entry);
    const std::string target = utf8 ? utf8 : (raw ? raw : "");
    if (!link_stays_inside(steps, target)) {
      throw ArchiveError("Archive refusée : le lien « " + name + " » pointe hors du dossier (« " +
                         target + " »).");
    }
    clear_target(path, name);
    std::string native = target;
    for (char& c : native) {
      if (c == '\\') c = '/';
    }
    std::error_code ec;
    fs::create_symlink(fs::u8path(native), path, ec);
    if (ec) throw ArchiveError("Impossible de créer le lien « " + name + " » : " + ec.message());
    links_.push_back(path);
  }

  void copy_hard_link(const std::vector<std::string>& steps, const std::string& target_name,
                      const fs::path& path, const std::string& name) {
    auto target_steps = safe_steps(target_name, UnsafeEntryNames::Refuse);
    const fs::path source = target_steps ? join(root_, *target_steps) : fs::path();
    std::error_code ec;
    if (!target_steps || target_steps->empty() ||
        !fs::is_regular_file(fs::symlink_status(source, ec)) || *target_steps == steps) {
      throw ArchiveError("Archive refusée : le lien « " + name +
                         " » ne désigne pas un fichier de l'archive.");
    }
    for (std::size_t i = 1; i < target_steps->size(); ++i) {
      std::vector<std::string> prefix(target_steps->begin(),
                                      target_steps->begin() + static_cast<std::ptrdiff_t>(i));
      if (fs::is_symlink(join(root_, prefix))) {
        throw ArchiveError("Archive refusée : le lien « " + name + " » passe par un lien.");
      }
    }
    count_bytes(fs::file_size(source, ec));
    clear_target(path, name);
    fs::copy_file(source, path, fs::copy_options::overwrite_existing, ec);
    if (ec) throw ArchiveError("Impossible de copier « " + name + " » : " + ec.message());
  }

  // Each link was checked on its own; a chain of links can still add up to a way out (a link
  // to "a/b/.." where "a/b" is itself a link to a shallower folder). The real resolution of
  // every link must stay inside.
  void check_links_resolve_inside() const {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(root_, ec);
    for (const fs::path& link : links_) {
      const fs::path resolved = fs::weakly_canonical(link, ec);
      if (ec) {
        throw ArchiveError("Archive refusée : le lien « " + link.filename().string() +
                           " » ne se résout pas.");
      }
      auto [root_end, ignored] =
          std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
      if (root_end != root.end()) {
        throw ArchiveError("Archive refusée : le lien « " + link.filename().string() +
                           " » pointe hors du dossier.");
      }
    }
  }

  fs::path root_;
  ArchiveLimits limits_;
  std::uint64_t entries_ = 0;
  std::uint64_t unpacked_bytes_ = 0;
  std::vector<fs::path> links_;
};

}  // namespace

void extract_archive(const fs::path& archive_path, const fs::path& dest_dir,
                     const ArchiveLimits& limits) {
  std::error_code ec;
  if (!fs::is_directory(dest_dir, ec)) {
    throw ArchiveError("Dossier d'extraction introuvable : « " + dest_dir.string() + " »");
  }
  try {
    Extractor(dest_dir, limits).run(archive_path);
  } catch (const ArchiveError&) {
    throw;
  } catch (const std::exception& error) {
    throw ArchiveError(std::string("Extraction impossible : ") + error.what());
  }
}

}  // namespace quorix::maintenance
