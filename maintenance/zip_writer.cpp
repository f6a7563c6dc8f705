/*
 * Writes a ZIP archive in one forward pass. Each added entry is compressed in memory, so its CRC
 * and sizes are known before its header goes out, and its place in the file is remembered. Closing
 * writes the central directory from those remembered entries, then the end record that points to
 * it. Until that has run, the file lacks the records by which a reader finds its entries.
 */
#include "maintenance/zip_writer.h"

#include <zlib.h>

#include <limits>

#include "maintenance/archive_reader.h"
#include "maintenance/maintenance_texts.h"
#include "maintenance/zip_format.h"
#include "support/local_time.h"
#include "support/path_text.h"

namespace quorix::maintenance {

namespace {

constexpr std::uint16_t VERSION_NEEDED = 20;              // deflate
constexpr std::uint16_t VERSION_MADE_BY = (3 << 8) | 20;  // Unix, so the modes are read
constexpr std::uint32_t UNIX_FILE_MODE = 0100644;

// Low byte first; bits above the lowest 16 are dropped silently, so callers check the range.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

ArchiveError write_failure() {
  return ArchiveError(ARCHIVE_WRITE_FAILED_TEXT);
}

// Compresses in a single call: the buffer has the size that deflateBound gives as the upper limit,
// so Z_FINISH has room to finish. The input length must fit zlib's 32-bit counter, which add()
// makes sure of.
std::string deflate_bytes(std::string_view bytes) {
  z_stream z{};
  // Raw deflate (no zlib header), as ZIP wants it.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw ArchiveError(DEFLATE_NO_MEMORY_TEXT);
  }
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // Comes after total_out is read and before the throw, so the state is freed on failure too.
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw ArchiveError(ARCHIVE_COMPRESSION_FAILED_TEXT);
  return out;
}

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& path, double mtime_s)
    : out_(path, std::ios::binary | std::ios::trunc) {
  if (!out_) {
    throw ArchiveError(archive_write_failed_at_text(path_to_utf8(path)));
  }
  const std::tm t = local_time(mtime_s);
  const int year = t.tm_year + 1900;
  // The year has 7 bits counted from 1980, so 2107 is the last that fits.
  if (year >= 1980 && year <= 2107) {
    // Seconds are kept in steps of two: 13:45:31 is stored as 13, 45 and 15, and reads back as
    // 13:45:30.
    dos_time_ = static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    dos_date_ = static_cast<std::uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  } else {
    dos_date_ = 1 << 5 | 1;  // 1980-01-01, the format's first day
  }
}

void ZipWriter::write(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out_) throw write_failure();
  // Counts what has been written; entry and directory offsets come from it, so output must not
  // bypass this method.
  offset_ += bytes.size();
}

// The fields that an entry's local header and its central directory record both hold, in the
// same order: from the version needed to extract up to the name's length.
void ZipWriter::put_entry_fields(std::string& out, const Written& e) const {
  put16(out, VERSION_NEEDED);
  // Set for each entry, so names must be given as UTF-8.
  put16(out, zip::FLAG_UTF8);
  put16(out, zip::METHOD_DEFLATED);
  put16(out, dos_time_);
  put16(out, dos_date_);
  put32(out, e.crc);
  put32(out, e.packed_size);
  put32(out, e.size);
  put16(out, static_cast<std::uint32_t>(e.name.size()));
}

// Checks the limits before writing, so a refused entry leaves the file as it was. A repeated name
// is not refused.
void ZipWriter::add(std::string_view name, std::string_view bytes) {
  constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
  if (entries_.size() >= 0xFFFF || name.size() > 0xFFFF || bytes.size() >= LIMIT) {
    throw ArchiveError(ARCHIVE_TOO_LARGE_FOR_ZIP_TEXT);
  }
  const std::string packed = deflate_bytes(bytes);
  // Counts the 30 fixed bytes of the local header, the name and the data. Staying below the limit
  // keeps the 32-bit offset and packed size from being all ones, which would mean a Zip64 value.
  if (offset_ + 30 + name.size() + packed.size() >= LIMIT) {
    throw ArchiveError(ARCHIVE_TOO_LARGE_FOR_ZIP_TEXT);
  }
  Written entry;
  entry.name = std::string(name);
  entry.crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                               reinterpret_cast<const Bytef*>(bytes.data()),
                                               static_cast<uInt>(bytes.size())));
  entry.packed_size = static_cast<std::uint32_t>(packed.size());
  entry.size = static_cast<std::uint32_t>(bytes.size());
  entry.offset = static_cast<std::uint32_t>(offset_);

  std::string header;
  put32(header, zip::LOCAL_SIGNATURE);
  put_entry_fields(header, entry);
  put16(header, 0);  // no extra field
  header += name;
  write(header);
  write(packed);
  // Listed only after both writes succeeded, so the directory does not name an entry whose data
  // failed to go out.
  entries_.push_back(std::move(entry));
}

void ZipWriter::close() {
  // Taken before the directory is written, since write() moves offset_.
  const std::uint64_t directory_offset = offset_;
  std::string directory;
  for (const Written& e : entries_) {
    put32(directory, zip::CENTRAL_SIGNATURE);
    put16(directory, VERSION_MADE_BY);
    put_entry_fields(directory, e);
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The upper half holds the Unix mode, where ZipReader looks for it when the host is Unix.
    put32(directory, UNIX_FILE_MODE << 16);
    put32(directory, e.offset);
    directory += e.name;
  }
  if (directory_offset + directory.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw ArchiveError(ARCHIVE_TOO_LARGE_FOR_ZIP_TEXT);
  }
  write(directory);
  std::string end;
  put32(end, zip::END_SIGNATURE);
  put16(end, 0);
  put16(end, 0);
  // The count appears twice, for this disk and for the whole archive, which are the same here.
  put16(end, static_cast<std::uint32_t>(entries_.size()));
  put16(end, static_cast<std::uint32_t>(entries_.size()));
  put32(end, static_cast<std::uint32_t>(directory.size()));
  put32(end, static_cast<std::uint32_t>(directory_offset));
  put16(end, 0);  // comment
  write(end);
  out_.close();
  // Tested after closing, because buffered bytes may reach the disk only then, and a full disk
  // would otherwise go unnoticed.
  if (!out_) throw write_failure();
}

}  // namespace quorix::maintenance
