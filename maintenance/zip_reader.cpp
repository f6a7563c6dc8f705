// ZIP archives: the end record (and its Zip64 form), the central directory, and each entry's
// data found through its local header, stored or deflated, checked against its CRC-32.
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "maintenance/archive_reader.h"
#include "maintenance/inflater.h"
#include "maintenance/maintenance_texts.h"
#include "maintenance/zip_format.h"
#include "support/text.h"

namespace quorix::maintenance {

namespace {

constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
// Fixed part of the end record; an archive comment of up to 65535 bytes may follow it.
constexpr std::uint64_t END_SIZE = 22;
// Fixed part of a directory record, before the name, the extra field and the comment.
constexpr std::uint64_t CENTRAL_SIZE = 46;
// Fixed part of a local header, before its name and extra field.
constexpr std::uint64_t LOCAL_SIZE = 30;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint8_t HOST_UNIX = 3;
constexpr std::uint32_t DOS_FOLDER_ATTRIBUTE = 0x10;
// A link's target is gathered in memory, so its length is limited before it is unpacked.
constexpr std::uint32_t MAX_LINK_TARGET_BYTES = 4096;
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// Little-endian, built byte by byte so that the host's byte order does not matter: 0x34 0x12 gives
// 0x1234. The casts to unsigned char keep bytes from 0x80 up from being sign-extended. The offset
// is not checked; callers must make sure that the bytes are there.
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2))
                                                       << 16;
}
std::uint64_t le64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | static_cast<std::uint64_t>(le32(b, at + 4))
                                                       << 32;
}

// Code page 437, the characters 0x80 to 0xFF: the encoding of ZIP names without the UTF-8 mark.
constexpr char32_t CP437_HIGH[128] = {
    0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,   0xEF,
    0xEE,   0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,   0xFB,   0xF9,
    0xFF,   0xD6,   0xDC,   0xA2,   0xA3,   0xA5,   0x20A7, 0x192,  0xE1,   0xED,   0xF3,   0xFA,
    0xF1,   0xD1,   0xAA,   0xBA,   0xBF,   0x2310, 0xAC,   0xBD,   0xBC,   0xA1,   0xAB,   0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x3B1,  0xDF,   0x393,  0x3C0,  0x3A3,  0x3C3,  0xB5,   0x3C4,  0x3A6,  0x398,  0x3A9,  0x3B4,
    0x221E, 0x3C6,  0x3B5,  0x2229, 0x2261, 0xB1,   0x2265, 0x2264, 0x2320, 0x2321, 0xF7,   0x2248,
    0xB0,   0x2219, 0xB7,   0x221A, 0x207F, 0xB2,   0x25A0, 0xA0,
};

// Bytes below 0x80 are kept as ASCII; the rest index the table from 0x80, so 0x82 takes element 2,
// which is 0xE9.
std::string cp437_to_utf8(std::string_view raw) {
  std::u32string text;
  for (unsigned char c : raw) text += c < 0x80 ? char32_t(c) : CP437_HIGH[c - 0x80];
  return u32_to_utf8(text);
}

// What the central directory says of one entry. Sizes, method and CRC are taken from here, not
// from the local header. Sizes and offset are 64 bits wide because a Zip64 extra field may replace
// the 32-bit values.
struct CentralEntry {
  std::string raw_name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint8_t host = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
  std::uint32_t external_attributes = 0;
};

// Reads the whole directory on construction, then hands out entries in directory order. next()
// selects an entry, and read_data() unpacks the selected one. Both use the one stream, so each
// read first seeks to its own place. Damage is reported by throwing ArchiveError.
class ZipReader final : public ArchiveReader {
 public:
  ZipReader(const std::filesystem::path& path, std::uint64_t max_entries)
      : in_(path, std::ios::binary) {
    std::error_code ec;
    file_size_ = std::filesystem::file_size(path, ec);
    if (!in_ || ec) throw damaged(FILE_UNREADABLE_DETAIL);
    read_directory(max_entries);
  }

  // Gives false once the entries are used up, and leaves `entry` untouched then.
  bool next(ArchiveEntry& entry) override {
    if (index_ >= entries_.size()) return false;
    current_ = &entries_[index_++];
    data_read_ = false;
    const CentralEntry& e = *current_;
    entry = ArchiveEntry{};
    entry.raw_name = e.raw_name;
    // A name without the UTF-8 flag is still kept as it is when its bytes are valid UTF-8; only
    // otherwise is it read as code page 437. With the flag set, the bytes are not checked.
    entry.name = (e.flags & zip::FLAG_UTF8) || is_valid_utf8(e.raw_name)
                     ? e.raw_name
                     : cp437_to_utf8(e.raw_name);
    entry.size = e.size;
    // Only a Unix host keeps a mode in the upper 16 bits. For example 0x81A40000 gives 0100644:
    // permissions 0644 and type 0100000, a regular file. For other hosts the mode is 0, and the
    // name or the DOS attribute decides.
    const std::uint32_t unix_mode = e.host == HOST_UNIX ? e.external_attributes >> 16 : 0;
    entry.mode = unix_mode & 07777;
    const std::uint32_t type = unix_mode & 0170000;
    // The order matters: a link stays a link even if its name ends in a slash, and the folder
    // signs are tested before the file type, so a name ending in a slash is a folder even with a
    // regular file's mode.
    if (type == 0120000) {
      entry.kind = ArchiveEntryKind::Symlink;
    } else if (type == 0040000 || (!e.raw_name.empty() && (e.raw_name.back() == '/')) ||
               (e.external_attributes & DOS_FOLDER_ATTRIBUTE)) {
      entry.kind = ArchiveEntryKind::Folder;
    } else if (type == 0100000 || type == 0) {
      entry.kind = ArchiveEntryKind::File;
    } else {
      entry.kind = ArchiveEntryKind::Other;
    }
    if (entry.kind == ArchiveEntryKind::Symlink) {
      // Checked before unpacking; unpack() then refuses content longer than this size, so the
      // target cannot outgrow the limit.
      if (e.size > MAX_LINK_TARGET_BYTES) throw damaged(link_too_long_detail(entry.name));
      std::string target;
      // The target is the entry's data, so it is unpacked here, and a damaged link makes next()
      // throw.
      unpack(e, [&](std::string_view bytes) { target.append(bytes); });
      entry.link_target = std::move(target);
      data_read_ = true;
    }
    kind_ = entry.kind;
    return true;
  }

  void read_data(const ArchiveDataSink& sink) override {
    // Does nothing before the first next(), for folders, links and other kinds, or when the data
    // was already read.
    if (!current_ || data_read_ || kind_ != ArchiveEntryKind::File) return;
    // Set before unpacking, so an entry that fails halfway is not handed to a sink a second time.
    data_read_ = true;
    unpack(*current_, sink);
  }

 private:
  static ArchiveError damaged(std::string_view detail) {
    return ArchiveError(archive_damaged_text(ZIP_DAMAGED_TEXT, detail));
  }

  std::string read_range(std::uint64_t offset, std::uint64_t size) {
    // Written as a subtraction because offset + size could wrap around with 64-bit values from the
    // file. It also comes before the allocation, so a false size cannot ask for more memory than
    // the file has bytes.
    if (offset > file_size_ || size > file_size_ - offset) throw damaged(DATA_OUTSIDE_FILE_DETAIL);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // An earlier read may have left the stream in a failed state, in which seekg would do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(bytes.data(), static_cast<std::streamsize>(size));
    if (!in_ || static_cast<std::uint64_t>(in_.gcount()) != size) throw damaged(READ_FAILED_DETAIL);
    return bytes;
  }

  // Finds the end record, takes the count, size and offset of the directory from it or from its
  // Zip64 form, then turns each record into a CentralEntry.
  void read_directory(std::uint64_t max_entries) {
    if (file_size_ < END_SIZE) throw damaged(END_RECORD_MISSING_DETAIL);
    // The comment's length has 16 bits, so the end record starts within the last 22 + 65535 bytes.
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size_, END_SIZE + 65535);
    const std::uint64_t tail_start = file_size_ - tail_size;
    const std::string tail = read_range(tail_start, tail_size);
    std::size_t end = std::string::npos;
    // Searches backwards from the last place where a whole record fits. With a tail of 100 bytes,
    // `i` runs from 78 down to 0.
    for (std::size_t i = tail.size() - END_SIZE + 1; i-- > 0;) {
      // The signature may also occur by chance in the comment or the data, so the comment's length
      // must lead exactly to the end of the file.
      if (le32(tail, i) == zip::END_SIGNATURE && i + END_SIZE + le16(tail, i + 20) == tail.size()) {
        end = i;
        break;
      }
    }
    if (end == std::string::npos) throw damaged(END_RECORD_MISSING_DETAIL);
    std::uint64_t count = le16(tail, end + 10);
    std::uint64_t directory_size = le32(tail, end + 12);
    std::uint64_t directory_offset = le32(tail, end + 16);
    // A field with all bits set means that the real value is in the Zip64 record.
    if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
      // Zip64: the locator just before the end record gives the real record.
      const std::uint64_t locator_at = tail_start + end;
      if (locator_at < 20) throw damaged(ZIP64_END_MISSING_DETAIL);
      const std::string locator = read_range(locator_at - 20, 20);
      if (le32(locator, 0) != ZIP64_LOCATOR_SIGNATURE) {
        throw damaged(ZIP64_END_MISSING_DETAIL);
      }
      // The locator's offset comes from the file; read_range refuses one that points outside it.
      // The 56 bytes are the record's fixed part.
      const std::string record = read_range(le64(locator, 8), 56);
      if (le32(record, 0) != ZIP64_END_SIGNATURE) throw damaged(ZIP64_END_MISSING_DETAIL);
      count = le64(record, 32);
      directory_size = le64(record, 40);
      directory_offset = le64(record, 48);
    }
    // Tested before the directory is read or memory reserved, with a message of its own, since too
    // many entries is a limit and not damage.
    if (count > max_entries) {
      throw ArchiveError(archive_too_many_entries_text(max_entries));
    }
    // Each entry takes at least 46 bytes of the directory: a count that the directory's size
    // cannot hold is a lie, and nothing is reserved for it.
    if (count > directory_size / CENTRAL_SIZE) throw damaged(CENTRAL_DIRECTORY_INCONSISTENT_DETAIL);
    const std::string directory = read_range(directory_offset, directory_size);
    std::size_t at = 0;
    entries_.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      // The subtraction cannot wrap: the length check further down keeps `at` within the
      // directory.
      if (directory.size() - at < CENTRAL_SIZE || le32(directory, at) != zip::CENTRAL_SIGNATURE) {
        throw damaged(CENTRAL_DIRECTORY_UNREADABLE_DETAIL);
      }
      CentralEntry e;
      // The high byte of the "made by" field names the host system, which decides how the
      // attributes are read.
      e.host = static_cast<std::uint8_t>(le16(directory, at + 4) >> 8);
      e.flags = le16(directory, at + 8);
      e.method = le16(directory, at + 10);
      e.crc = le32(directory, at + 16);
      e.packed_size = le32(directory, at + 20);
      e.size = le32(directory, at + 24);
      const std::size_t name_length = le16(directory, at + 28);
      const std::size_t extra_length = le16(directory, at + 30);
      const std::size_t comment_length = le16(directory, at + 32);
      e.external_attributes = le32(directory, at + 38);
      e.local_offset = le32(directory, at + 42);
      if (directory.size() - at - CENTRAL_SIZE < name_length + extra_length + comment_length) {
        throw damaged(CENTRAL_DIRECTORY_UNREADABLE_DETAIL);
      }
      e.raw_name = directory.substr(at + CENTRAL_SIZE, name_length);
      // Must follow the 32-bit fields above, as it replaces only those that are all ones.
      read_zip64_extra(
          std::string_view(directory).substr(at + CENTRAL_SIZE + name_length, extra_length), e);
      entries_.push_back(std::move(e));
      at += CENTRAL_SIZE + name_length + extra_length + comment_length;
    }
  }

  // The Zip64 extra field holds, in this order, the values whose 32-bit field is all ones.
  static void read_zip64_extra(std::string_view extra, CentralEntry& e) {
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
      const std::uint16_t id = le16(extra, at);
      const std::size_t size = le16(extra, at + 2);
      // A field that claims more bytes than are left ends the search, and the values stay as they
      // were.
      if (extra.size() - at - 4 < size) return;
      if (id == 0x0001) {
        std::string_view field = extra.substr(at + 4, size);
        std::size_t pos = 0;
        // Takes the next 8 bytes only for a value that is all ones. If size and offset are marked
        // but packed_size is 1000, the first 8 bytes are the size, the next 8 the offset, and
        // packed_size stays 1000.
        auto take = [&](std::uint64_t& value) {
          if (value != 0xFFFFFFFF) return;
          if (field.size() - pos < 8) throw damaged(ZIP64_FIELD_INCOMPLETE_DETAIL);
          value = le64(field, pos);
          pos += 8;
        };
        take(e.size);
        take(e.packed_size);
        take(e.local_offset);
        return;
      }
      at += 4 + size;
    }
  }

  // Streams one entry's data to the sink in pieces. The length and CRC can only be confirmed at
  // the end, so the sink may already have received bytes when this throws; the caller must then
  // discard them.
  void unpack(const CentralEntry& e, const ArchiveDataSink& sink) {
    if (e.flags & FLAG_ENCRYPTED) {
      throw ArchiveError(zip_entry_encrypted_text(e.raw_name));
    }
    if (e.method != zip::METHOD_STORED && e.method != zip::METHOD_DEFLATED) {
      throw ArchiveError(zip_method_unsupported_text(e.method, e.raw_name));
    }
    const std::string local = read_range(e.local_offset, LOCAL_SIZE);
    if (le32(local, 0) != zip::LOCAL_SIGNATURE)
      throw damaged(detail_for_entry_text(LOCAL_HEADER_MISSING_DETAIL, e.raw_name));
    // The name and extra lengths are read from the local header, as its extra field may differ in
    // length from the directory's. With an offset of 100, a 5-byte name and no extra field, the
    // data starts at 135.
    const std::uint64_t data_at = e.local_offset + LOCAL_SIZE + le16(local, 26) + le16(local, 28);
    if (data_at > file_size_ || e.packed_size > file_size_ - data_at) {
      throw damaged(detail_for_entry_text(DATA_OUTSIDE_FILE_DETAIL, e.raw_name));
    }
    // Stored data is not transformed, so its two sizes must agree.
    if (e.method == zip::METHOD_STORED && e.packed_size != e.size) {
      throw damaged(detail_for_entry_text(SIZE_INCONSISTENT_DETAIL, e.raw_name));
    }

    in_.clear();
    in_.seekg(static_cast<std::streamoff>(data_at));
    std::uint64_t left = e.packed_size;
    std::uint64_t produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    // Stays null for stored data; the code below uses that to tell the two methods apart.
    std::unique_ptr<Inflater> inflater;
    if (e.method == zip::METHOD_DEFLATED) {
      inflater = std::make_unique<Inflater>(Inflater::Format::RawDeflate, ZIP_DAMAGED_TEXT);
    }
    std::string input(CHUNK_BYTES, '\0');
    std::string output;
    auto hand_over = [&](std::string_view bytes) {
      produced += bytes.size();
      // Never more than the recorded length: a small entry cannot unfold into a flood.
      if (produced > e.size)
        throw damaged(detail_for_entry_text(CONTENT_TOO_LONG_DETAIL, e.raw_name));
      crc =
          crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
      sink(bytes);
    };
    // Deflate data marks its own end, so reading stops there even if packed bytes are left.
    while (left > 0 && !(inflater && inflater->finished())) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, CHUNK_BYTES));
      in_.read(input.data(), static_cast<std::streamsize>(want));
      if (static_cast<std::size_t>(in_.gcount()) != want) throw damaged(READ_FAILED_DETAIL);
      left -= want;
      std::string_view piece(input.data(), want);
      if (!inflater) {
        hand_over(piece);
        continue;
      }
      while (!piece.empty() && !inflater->finished()) {
        output.clear();
        const std::size_t used = inflater->inflate(piece, output, CHUNK_BYTES);
        piece.remove_prefix(used);
        if (!output.empty()) hand_over(output);
        // No input used and no output made means no progress; without this the loop would never
        // end.
        if (used == 0 && output.empty()) break;
      }
    }
    // What is still held inside the inflater once the input is all given.
    while (inflater && !inflater->finished()) {
      output.clear();
      inflater->inflate({}, output, CHUNK_BYTES);
      if (output.empty()) break;
      hand_over(output);
    }
    // Tested before the length, so that cut-off data is reported as truncated and not merely as
    // too short.
    if (inflater && !inflater->finished())
      throw damaged(detail_for_entry_text(COMPRESSED_DATA_TRUNCATED_DETAIL, e.raw_name));
    if (produced != e.size)
      throw damaged(detail_for_entry_text(CONTENT_TOO_SHORT_DETAIL, e.raw_name));
    if (static_cast<std::uint32_t>(crc) != e.crc)
      throw damaged(detail_for_entry_text(CRC_WRONG_DETAIL, e.raw_name));
  }

  std::ifstream in_;
  std::uint64_t file_size_ = 0;
  std::vector<CentralEntry> entries_;
  std::size_t index_ = 0;
  // Points into entries_, which must not change after construction, or the pointer would dangle.
  const CentralEntry* current_ = nullptr;
  ArchiveEntryKind kind_ = ArchiveEntryKind::File;
  bool data_read_ = false;
};

}  // namespace

// The directory is read at once, so a damaged archive or one with too many entries throws here,
// before any entry is asked for.
std::unique_ptr<ArchiveReader> open_zip_archive(const std::filesystem::path& path,
                                                std::uint64_t max_entries) {
  return std::make_unique<ZipReader>(path, max_entries);
}

}  // namespace quorix::maintenance
