#pragma once
// Unpacking downloaded archives (ZIP and tar, plain or gzip-compressed) into a folder, with the
// archive treated as hostile: nothing may land outside the target folder, whatever the entry
// names or links say, and a small archive may not fill the disk.
#include <cstdint>
#include <filesystem>

#include "maintenance/archive_reader.h"

namespace quorix::maintenance {

// What to do with an entry name that would leave the target folder (absolute, a drive letter,
// a ".." step).
enum class UnsafeEntryNames {
  Refuse,  // the whole archive is refused
  Strip,   // leading separators, drive letters, "." and ".." steps are dropped from the name
};

struct ArchiveLimits {
  std::uint64_t max_unpacked_bytes = 4ull << 30;  // bytes of file content, as actually read
  std::uint64_t max_entries = 200000;
  UnsafeEntryNames unsafe_names = UnsafeEntryNames::Refuse;
};

// Extracts every entry of `archive_path` into `dest_dir` (which must exist). Both "/" and "\"
// separate folders in entry names. Regular files keep their executable bits; symbolic links are
// made only when their target is relative and stays inside `dest_dir` (where the system makes
// no links, such a link to a file of the archive becomes a copy of it, and one to a folder is
// left out); a hard link becomes a copy of the file it names. Nothing is ever written through a
// symbolic link. Devices, pipes and sockets are skipped. Throws ArchiveError; what was written
// before the failure stays in `dest_dir` for the caller to remove.
void extract_archive(const std::filesystem::path& archive_path,
                     const std::filesystem::path& dest_dir, const ArchiveLimits& limits = {});

}  // namespace quorix::maintenance
