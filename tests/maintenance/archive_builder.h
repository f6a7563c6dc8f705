/*
 * Builds a complete archive in memory from a list of members and writes it to disk in one go. The
 * ZIP path collects the entries and their central directory side by side and joins them at the
 * end; the tar path writes header and data blocks in sequence and then compresses the whole stream
 * with gzip. Both share one deflate helper. Names are neither checked nor normalized on the way.
 */
#pragma once
// Archives made by the tests themselves, including hostile ones that no ordinary tool would
// write (names with "..", absolute names, links pointing out of the folder). The bytes follow
// the ZIP and ustar/pax formats directly, so the names reach the archive exactly as given; on
// Linux, archive_peers_test.cpp checks that an independent reader sees them so.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorix::test {

// The factories fill the fields by position, so reordering them would change what each factory
// sets. A folder name is written as given, with no slash added, so the caller supplies one if it
// is wanted.
struct ArchiveMember {
  enum class Kind { File, Folder, Symlink, Hardlink };
  std::string name;
  std::string content;  // File: the bytes; Symlink and Hardlink: the target
  Kind kind = Kind::File;
  int mode = 0644;

  static ArchiveMember file(std::string name, std::string content, int mode = 0644) {
    return {std::move(name), std::move(content), Kind::File, mode};
  }
  static ArchiveMember folder(std::string name) {
    return {std::move(name), "", Kind::Folder, 0755};
  }
  static ArchiveMember symlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), Kind::Symlink, 0777};
  }
  static ArchiveMember hardlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), Kind::Hardlink, 0644};
  }
};

enum class ArchiveFormat { TarGz, Zip };

namespace archive_builder_detail {

// Both ZIP and this helper put the low byte first, and bits above the sixteenth are dropped.
// Written through put32, 0x04034b50 becomes the bytes 50 4B 03 04.
inline void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// zlib's deflate; raw (window bits -15) for ZIP, gzip (15 + 16) for tar.gz.
inline std::string deflate_all(const std::string& bytes, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The bound is asked for after the init so that it covers the chosen wrapper. The buffer must
  // hold the whole result, because deflate is called once with Z_FINISH and anything but
  // Z_STREAM_END is treated as a failure.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // The buffer was sized for the worst case, so it is cut to the bytes actually produced.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each member is described twice, in a local header before its data and in the central directory.
// Method, CRC, sizes and name must agree in both.
inline std::string zip_bytes(const std::vector<ArchiveMember>& members) {
  std::string out;
  std::string directory;
  for (const ArchiveMember& m : members) {
    const bool is_file = m.kind == ArchiveMember::Kind::File;
    // These are the Unix file type bits, later combined with the permission bits.
    std::uint32_t type = 0100000;
    if (m.kind == ArchiveMember::Kind::Folder) type = 0040000;
    if (m.kind == ArchiveMember::Kind::Symlink) type = 0120000;
    if (m.kind == ArchiveMember::Kind::Hardlink) {
      throw std::logic_error("ZIP has no hard links");
    }
    const std::string& data = m.content;
    // Only files are deflated, as method 8. Folders and symlinks are stored as method 0, and the
    // stored data of a symlink is its target. The CRC and the second size describe the bytes
    // before compression.
    const std::string packed = is_file ? deflate_all(data, -MAX_WBITS) : data;
    const std::uint16_t method = is_file ? 8 : 0;
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                                      reinterpret_cast<const Bytef*>(data.data()),
                                                      static_cast<uInt>(data.size())));
    // Taken before the local header is appended, since the central directory must point to the
    // start of that header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x21);  // 1980-01-01
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(packed.size()));
    put32(out, static_cast<std::uint32_t>(data.size()));
    put16(out, static_cast<std::uint32_t>(m.name.size()));
    put16(out, 0);
    out += m.name;
    out += packed;

    put32(directory, 0x02014b50);
    put16(directory, 3 << 8 | 20);  // made on Unix: the external attributes hold the mode
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(packed.size()));
    put32(directory, static_cast<std::uint32_t>(data.size()));
    put16(directory, static_cast<std::uint32_t>(m.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    // The mode sits in the upper 16 bits. A regular file with mode 0644 gives 0100644, which is
    // 0x81A4, so the field holds 0x81A40000.
    put32(directory, (type | static_cast<std::uint32_t>(m.mode)) << 16);
    put32(directory, offset);
    directory += m.name;
  }
  // Must be read before the directory is appended, or the end record would point past it.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The member count appears twice: entries on this disk and entries in total, equal for an
  // archive in one piece.
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

// Gives width - 1 digits with leading zeros and a closing NUL, filled from the right: octal(0644,
// 8) is "0000644" plus NUL. A value too large for the field loses its highest digits.
inline std::string octal(std::uint64_t value, std::size_t width) {
  std::string digits(width - 1, '0');
  for (std::size_t i = width - 1; i-- > 0 && value;) {
    digits[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  return digits + '\0';
}

// Each replacement has the same length as the range it covers, so the header stays at 512 bytes
// and the later offsets hold. Names and links over 100 bytes are cut here; tar_bytes puts the full
// text in a pax header first.
inline std::string tar_header(const std::string& name, const std::string& link, char type, int mode,
                              std::uint64_t size) {
  std::string h(512, '\0');
  h.replace(0, std::min<std::size_t>(name.size(), 100), name.substr(0, 100));
  h.replace(100, 8, octal(static_cast<std::uint64_t>(mode), 8));
  h.replace(108, 8, octal(0, 8));
  h.replace(116, 8, octal(0, 8));
  h.replace(124, 12, octal(size, 12));
  h.replace(136, 12, octal(0, 12));
  h[156] = type;
  h.replace(157, std::min<std::size_t>(link.size(), 100), link.substr(0, 100));
  // The explicit length keeps the NUL in the string. Without it five bytes would replace six and
  // every later field would shift.
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  // The checksum is taken over the finished header with its own field set to blanks, so this comes
  // after all the other fields. The bytes are summed as unsigned, and the result is stored as six
  // digits, a NUL and a blank.
  h.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  h.replace(148, 8, octal(sum, 7) + ' ');
  return h;
}

// The length at the front counts its own digits. For "path" and a 101-byte value the body is 108
// bytes; the search starts at 109 and stops at 111, since three digits plus 108 make 111.
inline std::string pax_record(const std::string& key, const std::string& value) {
  const std::string body = " " + key + "=" + value + "\n";
  std::size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

// Fills up to the next 512-byte block. At 700 bytes it adds 324; the outer remainder makes it add
// nothing when the size is already a multiple.
inline void pad(std::string& out) {
  out.append((512 - out.size() % 512) % 512, '\0');
}

// ustar, with a pax header for any name or link target that does not fit its field.
inline std::string tar_bytes(const std::vector<ArchiveMember>& members) {
  std::string out;
  for (const ArchiveMember& m : members) {
    char type = '0';
    std::string link;
    // Stays 0 for folders and links: a link's target is held in the header and no data blocks
    // follow.
    std::uint64_t size = 0;
    switch (m.kind) {
      case ArchiveMember::Kind::File:
        size = m.content.size();
        break;
      case ArchiveMember::Kind::Folder:
        type = '5';
        break;
      case ArchiveMember::Kind::Symlink:
        type = '2';
        link = m.content;
        break;
      case ArchiveMember::Kind::Hardlink:
        type = '1';
        link = m.content;
        break;
    }
    // A pax header applies to the entry right after it, so it has to be written directly before.
    // One header carries both records when name and target are both too long.
    if (m.name.size() > 100 || link.size() > 100) {
      std::string records;
      if (m.name.size() > 100) records += pax_record("path", m.name);
      if (link.size() > 100) records += pax_record("linkpath", link);
      out += tar_header("PaxHeader", "", 'x', 0644, records.size());
      out += records;
      pad(out);
    }
    out += tar_header(m.name, link, type, m.mode, size);
    if (m.kind == ArchiveMember::Kind::File) {
      out += m.content;
      pad(out);
    }
  }
  // Two zero blocks mark the end of a tar archive.
  out.append(1024, '\0');
  return deflate_all(out, MAX_WBITS + 16);
}

}  // namespace archive_builder_detail

inline void write_archive(const std::filesystem::path& path,
                          const std::vector<ArchiveMember>& members,
                          ArchiveFormat format = ArchiveFormat::TarGz) {
  const std::string bytes = format == ArchiveFormat::Zip
                                ? archive_builder_detail::zip_bytes(members)
                                : archive_builder_detail::tar_bytes(members);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here, because writing to an unopened stream leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write test archive");
}

}  // namespace quorix::test
