// tar archives, plain or gzip-compressed: ustar and GNU headers, GNU long names and links, pax
// extended headers (path, linkpath, size). Read front to back in one pass.
#include <algorithm>
#include <fstream>
#include <optional>

#include "maintenance/archive_reader.h"
#include "maintenance/inflater.h"
#include "maintenance/maintenance_texts.h"

namespace quorix::maintenance {

namespace {

constexpr std::size_t BLOCK = 512;
// The largest piece read at a time, so that a big entry never has to fit in memory.
constexpr std::size_t READ_BYTES = 64 * 1024;
// Long names and pax headers are read whole: beyond this size they are refused.
constexpr std::uint64_t MAX_META_BYTES = 1 << 20;

ArchiveError damaged(std::string_view detail) {
  return ArchiveError(archive_damaged_text(TAR_DAMAGED_TEXT, detail));
}

// The bytes of the archive, uncompressed, in order.
class ByteSource {
 public:
  // inflater_ stays empty for a plain tar, and its presence is what read tests to choose between
  // the two paths.
  ByteSource(const std::filesystem::path& path, bool gzip) : in_(path, std::ios::binary) {
    if (!in_) throw damaged(FILE_UNREADABLE_DETAIL);
    if (gzip) inflater_.emplace(Inflater::Format::Gzip, TAR_DAMAGED_TEXT);
  }

  // Exactly `size` bytes, or fewer at the end of the archive.
  std::string read(std::size_t size) {
    std::string out;
    while (out.size() < size) {
      if (!inflater_) {
        const std::size_t start = out.size();
        // Grows to the full request, then shrinks to what really arrived. A short read means the
        // file has ended, so there is no second try.
        out.resize(size);
        in_.read(out.data() + start, static_cast<std::streamsize>(size - start));
        out.resize(start + static_cast<std::size_t>(in_.gcount()));
        break;
      }
      // fill replaces pending_, so it may run only once the inflater has used everything in it.
      if (pending_.empty() && !fill()) break;
      const std::size_t before = out.size();
      // The output limit is what is still missing, so `out` never grows past `size`; input not
      // used yet stays in pending_ for the next call.
      const std::size_t used = inflater_->inflate(pending_, out, size - out.size());
      pending_.erase(0, used);
      if (inflater_->finished()) {
        // Another gzip member may follow (concatenated archives); zeros padding the file
        // after the last one are no member.
        if (pending_.empty() && !fill()) break;
        if (std::all_of(pending_.begin(), pending_.end(), [](char c) { return c == '\0'; })) {
          pending_.clear();
          if (!fill()) break;
        }
        inflater_->next_member();
      } else if (used == 0 && out.size() == before) {
        // Neither input used nor output produced: without this the loop would repeat the same call
        // for ever.
        throw damaged(COMPRESSED_DATA_UNREADABLE_DETAIL);
      }
    }
    return out;
  }

  // Reads and discards instead of seeking, because a position in the uncompressed data has no
  // direct counterpart in a gzip file. It also notices when the archive ends too early.
  void skip(std::uint64_t size) {
    while (size > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, READ_BYTES));
      if (read(piece).size() != piece) throw damaged(ARCHIVE_TRUNCATED_DETAIL);
      size -= piece;
    }
  }

  // True when the gzip stream ended in the middle of a member.
  bool truncated() const { return inflater_ && !inflater_->finished() && pending_.empty() && !in_; }

 private:
  // Overwrites pending_ with the next compressed bytes; false means that the file gave no more.
  bool fill() {
    pending_.resize(READ_BYTES);
    in_.read(pending_.data(), static_cast<std::streamsize>(READ_BYTES));
    pending_.resize(static_cast<std::size_t>(in_.gcount()));
    return !pending_.empty();
  }

  std::ifstream in_;
  std::optional<Inflater> inflater_;
  std::string pending_;  // compressed bytes not yet given to the inflater
};

// A text field ends at its first NUL, or fills its whole width: a 100-byte name without a NUL is
// returned complete.
std::string field(std::string_view header, std::size_t at, std::size_t size) {
  std::string_view value = header.substr(at, size);
  return std::string(value.substr(0, value.find('\0')));
}

// Reads a numeric header field, in octal digits or in base 256. A blank field gives 0; a wrong
// digit or a value too large gives nullopt.
std::optional<std::uint64_t> number(std::string_view header, std::size_t at, std::size_t size) {
  std::string_view value = header.substr(at, size);
  if (!value.empty() && (static_cast<unsigned char>(value[0]) & 0x80)) {
    // Base 256, for values that octal digits cannot hold.
    if (static_cast<unsigned char>(value[0]) != 0x80) return std::nullopt;  // negative or huge
    std::uint64_t result = 0;
    for (std::size_t i = 1; i < value.size(); ++i) {
      // The next shift would push out a top byte that is in use, so the value no longer fits in 64
      // bits.
      if (result >> 56) return std::nullopt;
      result = result << 8 | static_cast<unsigned char>(value[i]);
    }
    return result;
  }
  std::uint64_t result = 0;
  bool digits = false;
  for (char c : value) {
    // Blanks and NULs before the digits are passed over, and the first one after them ends the
    // number: " 644" followed by NUL gives 420.
    if (c == '\0' || c == ' ') {
      if (digits) break;
      continue;
    }
    // Below 2^60 a multiplication by 8 cannot overflow, so the test comes before it.
    if (c < '0' || c > '7' || (result >> 60)) return std::nullopt;
    result = result * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  return result;
}

// Needs a complete 512-byte header, which next checks before calling.
bool checksum_matches(std::string_view header) {
  const auto recorded = number(header, 148, 8);
  if (!recorded) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < BLOCK; ++i) {
    // The checksum field itself counts as eight spaces, as it did when the sum was made; its own
    // digits would falsify the total.
    const char c = (i >= 148 && i < 156) ? ' ' : header[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  // Some old writers summed signed bytes.
  return *recorded == unsigned_sum || static_cast<std::int64_t>(*recorded) == signed_sum;
}

// An unset field means that the pax header did not give the value, so the one from the tar header
// stands.
struct PaxValues {
  std::optional<std::string> path;
  std::optional<std::string> linkpath;
  std::optional<std::uint64_t> size;
};

// Records "LENGTH KEY=VALUE\n", each LENGTH counting the whole record.
void parse_pax(std::string_view data, PaxValues& values) {
  while (!data.empty()) {
    const std::size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0) throw damaged(PAX_HEADER_UNREADABLE_DETAIL);
    std::uint64_t length = 0;
    for (char c : data.substr(0, space)) {
      // Stopping as soon as the length exceeds the data also keeps the multiplication below from
      // overflowing on a long run of digits.
      if (c < '0' || c > '9' || length > data.size()) throw damaged(PAX_HEADER_UNREADABLE_DETAIL);
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The record must at least hold its digits, the space and the newline, or the subtraction
    // below would wrap. For "12 path=abc" and its newline, `space` is 2 and the record is the 8
    // characters "path=abc".
    if (length <= space + 1 || length > data.size() || data[length - 1] != '\n') {
      throw damaged(PAX_HEADER_UNREADABLE_DETAIL);
    }
    const std::string_view record = data.substr(space + 1, length - space - 2);
    data.remove_prefix(length);
    // Splits at the first equals sign, so a value may contain others.
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) throw damaged(PAX_HEADER_UNREADABLE_DETAIL);
    const std::string_view key = record.substr(0, equals);
    const std::string value(record.substr(equals + 1));
    if (key == "path") {
      values.path = value;
    } else if (key == "linkpath") {
      values.linkpath = value;
    } else if (key == "size") {
      std::uint64_t size = 0;
      for (char c : value) {
        // Below 2^59, ten times the value plus a digit still fits in 64 bits.
        if (c < '0' || c > '9' || (size >> 59)) throw damaged(PAX_SIZE_UNREADABLE_DETAIL);
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
      }
      values.size = size;
    }
  }
}

// Keeps the position in the stream between calls: next reads a header and records in data_left_
// and padding_ how far the following one is, read_data uses up the content, and the following next
// skips whatever remains. A caller may therefore leave an entry's content unread.
class TarReader final : public ArchiveReader {
 public:
  TarReader(const std::filesystem::path& path, bool gzip) : source_(path, gzip) {}

  // Long names and pax values come in headers of their own before the entry they describe. The
  // loop gathers them in local variables until a real entry appears, so they cannot carry over to
  // a later one.
  bool next(ArchiveEntry& entry) override {
    finish_current();
    PaxValues pax;
    std::optional<std::string> long_name;
    std::optional<std::string> long_link;
    while (true) {
      const std::string header = source_.read(BLOCK);
      if (header.empty()) {
        if (source_.truncated()) throw damaged(ARCHIVE_TRUNCATED_DETAIL);
        return false;  // no end blocks: accepted, as GNU tar does
      }
      if (header.size() != BLOCK) throw damaged(ARCHIVE_TRUNCATED_DETAIL);
      // The first block of zeros is taken as the end of the archive; nothing after it is read.
      if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) {
        return false;
      }
      if (!checksum_matches(header)) throw damaged(HEADER_CHECKSUM_WRONG_DETAIL);
      const auto size = number(header, 124, 12);
      if (!size) throw damaged(SIZE_UNREADABLE_DETAIL);
      const char type = header[156];
      if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
        // Checked before reading, since read_exact holds the whole content in memory.
        if (*size > MAX_META_BYTES) throw damaged(EXTENDED_HEADER_TOO_LONG_DETAIL);
        const std::string data = read_exact(*size);
        skip_padding(*size);
        if (type == 'x') parse_pax(data, pax);
        if (type == 'L') long_name = data.substr(0, data.find('\0'));
        if (type == 'K') long_link = data.substr(0, data.find('\0'));
        continue;  // 'g' (global pax values) changes nothing that is used here
      }

      // Clears what the previous entry left in the caller's object.
      entry = ArchiveEntry{};
      std::string name = field(header, 0, 100);
      // POSIX ustar splits long names into a prefix and a name; GNU's own magic uses those
      // bytes for other things.
      if (std::string_view(header).substr(257, 6) == std::string_view("ustar\0", 6)) {
        // For example, prefix "a/b" and name "c.txt" give "a/b/c.txt".
        const std::string prefix = field(header, 345, 155);
        if (!prefix.empty()) name = prefix + "/" + name;
      }
      // Later assignments win: a pax path replaces a GNU long name, which replaces the header's
      // field. The link target below follows the same order.
      if (long_name) name = *long_name;
      if (pax.path) name = *pax.path;
      entry.name = name;
      entry.raw_name = name;
      // Keeps the permission bits and the three special ones, dropping any file type bits: 0100644
      // becomes 0644. An unreadable mode counts as 0 and doesn't refuse the archive.
      entry.mode = static_cast<std::uint32_t>(number(header, 100, 8).value_or(0) & 07777);
      entry.link_target = pax.linkpath ? *pax.linkpath
                          : long_link  ? *long_link
                                       : field(header, 157, 100);
      // The pax size takes precedence because eleven octal digits stop just short of 8 GiB.
      const std::uint64_t data_size = pax.size.value_or(*size);
      switch (type) {
        case '0':
        case '\0':
        case '7':
          // A trailing slash marks a folder even when the type says regular file, as in old
          // archives that had no folder type.
          entry.kind = (!name.empty() && name.back() == '/') ? ArchiveEntryKind::Folder
                                                             : ArchiveEntryKind::File;
          break;
        case '1':
          entry.kind = ArchiveEntryKind::Hardlink;
          break;
        case '2':
          entry.kind = ArchiveEntryKind::Symlink;
          break;
        case '5':
          entry.kind = ArchiveEntryKind::Folder;
          break;
        default:
          entry.kind = ArchiveEntryKind::Other;  // devices, pipes, sparse files, vendor types
          break;
      }
      if (entry.kind != ArchiveEntryKind::Symlink && entry.kind != ArchiveEntryKind::Hardlink) {
        entry.link_target.clear();
      }
      entry.size = entry.kind == ArchiveEntryKind::File ? data_size : 0;
      // Set for each kind, even where entry.size is reported as 0: content declared for a folder
      // or a device isn't delivered, but must be skipped to reach the next header.
      data_left_ = data_size;
      // Content is padded to a whole block: 700 bytes need 324 more. The outer remainder turns 512
      // into 0 when the size is already a multiple, such as 1024.
      padding_ = (BLOCK - data_size % BLOCK) % BLOCK;
      kind_ = entry.kind;
      return true;
    }
  }

  // Hands the content over in pieces of at most READ_BYTES. Other kinds give nothing, and so does
  // a second call for the same entry.
  void read_data(const ArchiveDataSink& sink) override {
    if (kind_ != ArchiveEntryKind::File) return;
    while (data_left_ > 0) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, READ_BYTES));
      const std::string bytes = source_.read(piece);
      if (bytes.size() != piece) throw damaged(ARCHIVE_TRUNCATED_DETAIL);
      // Reduced before the sink runs, so that the count still matches the stream if the sink
      // throws.
      data_left_ -= piece;
      sink(bytes);
    }
  }

 private:
  std::string read_exact(std::uint64_t size) {
    std::string data = source_.read(static_cast<std::size_t>(size));
    if (data.size() != size) throw damaged(ARCHIVE_TRUNCATED_DETAIL);
    return data;
  }
  void skip_padding(std::uint64_t size) { source_.skip((BLOCK - size % BLOCK) % BLOCK); }

  // What is left of the entry before the next header: its unread content and its padding.
  void finish_current() {
    // Does nothing before the first entry, when both counts are 0; after a complete read_data only
    // the padding is left.
    source_.skip(data_left_ + padding_);
    data_left_ = 0;
    padding_ = 0;
  }

  ByteSource source_;
  std::uint64_t data_left_ = 0;
  std::uint64_t padding_ = 0;
  ArchiveEntryKind kind_ = ArchiveEntryKind::Other;
};

}  // namespace

// The caller decides whether the file is gzip; nothing here looks at its content. A file that
// cannot be opened throws ArchiveError from the constructor.
std::unique_ptr<ArchiveReader> open_tar_archive(const std::filesystem::path& path, bool gzip) {
  return std::make_unique<TarReader>(path, gzip);
}

}  // namespace quorix::maintenance
