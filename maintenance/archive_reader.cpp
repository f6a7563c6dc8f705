/*
 * Picks the ZIP or tar reader from the first 512 bytes of a file, whatever its extension, and
 * leaves all further reading to it.
 */
#include "maintenance/archive_reader.h"

#include <fstream>

#include "maintenance/maintenance_texts.h"
#include "support/path_text.h"

namespace quorix::maintenance {

// tar_reader.cpp
std::unique_ptr<ArchiveReader> open_tar_archive(const std::filesystem::path& path, bool gzip);

std::unique_ptr<ArchiveReader> open_archive(const std::filesystem::path& path,
                                            std::uint64_t max_entries) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ArchiveError(archive_unreadable_text(path_to_utf8(path.filename())));
  }
  std::string head(512, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to what was really read, so a short file is not compared with zero padding.
  head.resize(static_cast<std::size_t>(in.gcount()));
  in.close();
  // The second signature is the end record, with which an empty ZIP begins.
  if (head.rfind("PK\x03\x04", 0) == 0 || head.rfind("PK\x05\x06", 0) == 0) {
    return open_zip_archive(path, max_entries);
  }
  if (head.rfind("\x1F\x8B", 0) == 0) return open_tar_archive(path, /*gzip=*/true);
  if (head.size() == 512 && head.compare(257, 5, "ustar") == 0) {
    return open_tar_archive(path, /*gzip=*/false);
  }
  throw ArchiveError(archive_unknown_format_text(path_to_utf8(path.filename())));
}

}  // namespace quorix::maintenance
