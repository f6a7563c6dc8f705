#include "maintenance/archive_extract.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "maintenance/maintenance_texts.h"
#include "support/path_text.h"

namespace quorix::maintenance {

namespace fs = std::filesystem;

namespace {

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
  for (const auto& step : steps) out /= path_from_utf8(step);
  return out;
}

// Creates the folders from `root` down to (and including) `steps[0..count)`. Refuses to go
// through anything that is not a real folder, such as a symbolic link made by an earlier entry.
void make_real_folders(const fs::path& root, const std::vector<std::string>& steps,
                       std::size_t count, std::string_view entry_name) {
  fs::path current = root;
  for (std::size_t i = 0; i < count; ++i) {
    current /= path_from_utf8(steps[i]);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    if (fs::is_directory(status)) continue;
    if (fs::exists(status)) {
      throw ArchiveError(entry_through_link_text(entry_name));
    }
    fs::create_directory(current, ec);
    if (ec) {
      throw ArchiveError(folder_create_failed_text(path_to_utf8(current), ec.message()));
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
    throw ArchiveError(entry_conflicts_with_folder_text(entry_name));
  }
  fs::remove(path, ec);
}

// The steps from the root that a relative link target names, resolved from the link's folder;
// nothing when it is absolute or leads out of the root.
std::optional<std::vector<std::string>> resolve_link(const std::vector<std::string>& link_steps,
                                                     std::string_view target) {
  if (target.empty() || target.front() == '/' || target.front() == '\\') return std::nullopt;
  std::vector<std::string> resolved(link_steps.begin(), link_steps.end() - 1);
  bool first = true;
  for (const std::string& part : split_name(target)) {
    if (first && has_drive_letter(part)) return std::nullopt;
    first = false;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (resolved.empty()) return std::nullopt;
      resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  return resolved;
}

bool is_unsupported(const std::error_code& ec) {
  return ec == std::errc::function_not_supported || ec == std::errc::operation_not_supported ||
         ec == std::errc::not_supported;
}

class Extractor {
 public:
  Extractor(fs::path root, const ArchiveLimits& limits) : root_(std::move(root)), limits_(limits) {}

  void run(const fs::path& archive_path) {
    const std::unique_ptr<ArchiveReader> reader = open_archive(archive_path, limits_.max_entries);
    ArchiveEntry entry;
    while (reader->next(entry)) {
      if (++entries_ > limits_.max_entries) {
        throw ArchiveError(archive_too_many_entries_text(limits_.max_entries));
      }
      extract_entry(*reader, entry);
    }
    make_link_copies();
    check_links_resolve_inside();
  }

 private:
  void extract_entry(ArchiveReader& reader, const ArchiveEntry& entry) {
    const std::string& name = entry.name;
    auto steps = safe_steps(name, limits_.unsafe_names);
    if (!steps) {
      throw ArchiveError(entry_outside_folder_text(name));
    }
    if (steps->empty()) return;  // the folder itself
    const fs::path path = join(root_, *steps);

    switch (entry.kind) {
      case ArchiveEntryKind::Hardlink:
        make_real_folders(root_, *steps, steps->size() - 1, name);
        copy_hard_link(*steps, entry.link_target, path, name);
        return;
      case ArchiveEntryKind::Folder:
        make_real_folders(root_, *steps, steps->size(), name);
        return;
      case ArchiveEntryKind::Symlink:
        make_real_folders(root_, *steps, steps->size() - 1, name);
        make_link(*steps, entry.link_target, path, name);
        return;
      case ArchiveEntryKind::Other:
        return;  // devices, pipes, sockets
      case ArchiveEntryKind::File:
        break;
    }
    // The recorded length is checked before anything is written.
    if (entry.size > limits_.max_unpacked_bytes - unpacked_bytes_) refuse_size();
    make_real_folders(root_, *steps, steps->size() - 1, name);
    clear_target(path, name);
    write_file(reader, path, entry.mode, name);
  }

  void write_file(ArchiveReader& reader, const fs::path& path, unsigned mode,
                  const std::string& name) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) throw ArchiveError(cannot_write_text(path_to_utf8(path)));
      reader.read_data([&](std::string_view bytes) {
        count_bytes(bytes.size());
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
          throw ArchiveError(entry_write_failed_text(path_to_utf8(path), name));
        }
      });
      out.close();
      if (!out) throw ArchiveError(write_failed_text(path_to_utf8(path)));
    }
    // Only the executable bits are carried over; everything else is a plain user file.
    fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read;
    if (mode & 0111)
      perms |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    std::error_code ec;
    fs::permissions(path, perms, fs::perm_options::replace, ec);
  }

  // Never above the limit: what would go beyond it is refused before it is counted.
  void count_bytes(std::uint64_t bytes) {
    if (bytes > limits_.max_unpacked_bytes - unpacked_bytes_) refuse_size();
    unpacked_bytes_ += bytes;
  }

  [[noreturn]] void refuse_size() const {
    throw ArchiveError(archive_too_large_text(limits_.max_unpacked_bytes / 1048576));
  }

  void make_link(const std::vector<std::string>& steps, const std::string& target,
                 const fs::path& path, const std::string& name) {
    auto resolved = resolve_link(steps, target);
    if (!resolved) {
      throw ArchiveError(link_points_outside_text(name, target));
    }
    clear_target(path, name);
    std::string native = target;
    for (char& c : native) {
      if (c == '\\') c = '/';
    }
    std::error_code ec;
    fs::create_symlink(path_from_utf8(native), path, ec);
    if (is_unsupported(ec)) {
      // Where the system makes no links (Windows), the link becomes a copy of the file it names,
      // made once every entry is out.
      copies_.push_back({path, std::move(*resolved), name});
      return;
    }
    if (ec) throw ArchiveError(link_create_failed_text(name, ec.message()));
    links_.push_back(path);
  }

  // The links that became copies: each names a file of the tree, possibly through another such
  // link, hence the rounds. Links to folders, and links whose file never came, are left out.
  void make_link_copies() {
    for (std::size_t round = 0; round <= copies_.size() && !copies_.empty(); ++round) {
      std::vector<LinkCopy> waiting;
      for (LinkCopy& copy : copies_) {
        const fs::path source = join(root_, copy.target_steps);
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(source, ec);
        if (!fs::exists(status)) {
          waiting.push_back(std::move(copy));
          continue;
        }
        if (!fs::is_regular_file(status)) continue;
        count_bytes(fs::file_size(source, ec));
        clear_target(copy.path, copy.name);
        fs::copy_file(source, copy.path, fs::copy_options::overwrite_existing, ec);
        if (ec) {
          throw ArchiveError(copy_failed_text(copy.name, ec.message()));
        }
      }
      if (waiting.size() == copies_.size()) break;
      copies_ = std::move(waiting);
    }
    copies_.clear();
  }

  void copy_hard_link(const std::vector<std::string>& steps, const std::string& target_name,
                      const fs::path& path, const std::string& name) {
    auto target_steps = safe_steps(target_name, UnsafeEntryNames::Refuse);
    const fs::path source = target_steps ? join(root_, *target_steps) : fs::path();
    std::error_code ec;
    if (!target_steps || target_steps->empty() ||
        !fs::is_regular_file(fs::symlink_status(source, ec)) || *target_steps == steps) {
      throw ArchiveError(hard_link_not_a_file_text(name));
    }
    for (std::size_t i = 1; i < target_steps->size(); ++i) {
      std::vector<std::string> prefix(target_steps->begin(),
                                      target_steps->begin() + static_cast<std::ptrdiff_t>(i));
      if (fs::is_symlink(join(root_, prefix))) {
        throw ArchiveError(hard_link_through_link_text(name));
      }
    }
    count_bytes(fs::file_size(source, ec));
    clear_target(path, name);
    fs::copy_file(source, path, fs::copy_options::overwrite_existing, ec);
    if (ec) throw ArchiveError(copy_failed_text(name, ec.message()));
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
        throw ArchiveError(link_unresolved_text(path_to_utf8(link.filename())));
      }
      auto [root_end, ignored] =
          std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
      if (root_end != root.end()) {
        throw ArchiveError(link_resolves_outside_text(path_to_utf8(link.filename())));
      }
    }
  }

  fs::path root_;
  ArchiveLimits limits_;
  std::uint64_t entries_ = 0;
  std::uint64_t unpacked_bytes_ = 0;
  std::vector<fs::path> links_;
  struct LinkCopy {
    fs::path path;
    std::vector<std::string> target_steps;
    std::string name;
  };
  std::vector<LinkCopy> copies_;
};

}  // namespace

void extract_archive(const fs::path& archive_path, const fs::path& dest_dir,
                     const ArchiveLimits& limits) {
  std::error_code ec;
  if (!fs::is_directory(dest_dir, ec)) {
    throw ArchiveError(extraction_folder_missing_text(path_to_utf8(dest_dir)));
  }
  try {
    Extractor(dest_dir, limits).run(archive_path);
  } catch (const ArchiveError&) {
    throw;
  } catch (const std::exception& error) {
    throw ArchiveError(extraction_failed_text(error.what()));
  }
}

}  // namespace quorix::maintenance
