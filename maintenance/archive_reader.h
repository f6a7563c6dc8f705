#pragma once
// Reading ZIP archives and tar archives (plain or gzip-compressed) entry by entry, with the
// archive treated as hostile: every size and offset is checked against the file before it is
// used, compressed data is inflated in bounded pieces, and each entry's content is checked
// against its recorded length (and, for ZIP, its CRC-32). What the entries may do once written
// (names leading out, links) is for the caller to judge.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorix::maintenance {

// The archive cannot be read, or breaks one of the rules; what() is a French text.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ArchiveEntryKind { File, Folder, Symlink, Hardlink, Other };

struct ArchiveEntry {
  // UTF-8 (a ZIP name without the UTF-8 mark that is not valid UTF-8 is read as code page 437),
  // exactly as stored otherwise: separators and ".." steps untouched.
  std::string name;
  // The stored bytes of the name: for ZIP, the central directory's.
  std::string raw_name;
  ArchiveEntryKind kind = ArchiveEntryKind::File;
  std::uint32_t mode = 0;   // permission bits, 0 when the archive records none
  std::string link_target;  // Symlink, Hardlink: what it names
  std::uint64_t size = 0;   // recorded length of the content once unpacked
};

using ArchiveDataSink = std::function<void(std::string_view bytes)>;

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  // Moves to the next entry; false after the last one. Throws ArchiveError.
  virtual bool next(ArchiveEntry& entry) = 0;
  // Hands the content of the file entry that next() gave, in pieces, to `sink`; at most once
  // per entry, nothing for the other kinds. Throws ArchiveError when the content is damaged or not
  // of its recorded length; exceptions of `sink` come out unchanged.
  virtual void read_data(const ArchiveDataSink& sink) = 0;
};

inline constexpr std::uint64_t NO_ENTRY_LIMIT = ~std::uint64_t{0};

// A reader for the archive at `path`, chosen by its first bytes (ZIP, gzip-compressed tar,
// plain tar). Throws ArchiveError when it is none of them or cannot be opened. A ZIP archive
// whose directory lists more than `max_entries` entries is refused before the directory is
// read (a tar archive is read as it comes: the caller counts).
std::unique_ptr<ArchiveReader> open_archive(const std::filesystem::path& path,
                                            std::uint64_t max_entries = NO_ENTRY_LIMIT);

// The ZIP reader alone: throws ArchiveError when `path` is not a readable ZIP archive.
std::unique_ptr<ArchiveReader> open_zip_archive(const std::filesystem::path& path,
                                                std::uint64_t max_entries = NO_ENTRY_LIMIT);

}  // namespace quorix::maintenance
