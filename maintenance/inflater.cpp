/*
 * Unpacks deflate data through zlib in pieces whose output size the caller bounds. One z_stream
 * lives as long as the Inflater: each inflate call carries on where the last one stopped, and
 * next_member resets it for another compressed stream.
 */
#include "maintenance/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "maintenance/archive_reader.h"
#include "maintenance/maintenance_texts.h"

namespace quorix::maintenance {

struct Inflater::State {
  z_stream stream{};
};

Inflater::Inflater(Format format, std::string damaged_text)
    : state_(std::make_unique<State>()), damaged_text_(std::move(damaged_text)) {
  // Negative bits: raw deflate without header; 16 added: gzip header and trailer.
  const int window_bits = format == Format::RawDeflate ? -MAX_WBITS : MAX_WBITS + 16;
  if (inflateInit2(&state_->stream, window_bits) != Z_OK) {
    throw ArchiveError(INFLATE_NO_MEMORY_TEXT);
  }
}

Inflater::~Inflater() {
  inflateEnd(&state_->stream);
}

void Inflater::next_member() {
  inflateReset(&state_->stream);
  finished_ = false;
}

std::size_t Inflater::inflate(std::string_view input, std::string& out, std::size_t max_output) {
  // Once a stream has ended, calls consume nothing until next_member clears the flag.
  if (finished_ || max_output == 0) return 0;
  z_stream& z = state_->stream;
  const std::size_t start = out.size();
  out.resize(start + max_output);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  // zlib counts input in a uInt, so larger input is offered only in part; the returned count tells
  // the caller where to continue.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), 1u << 30));
  z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
  z.avail_out = static_cast<uInt>(max_output);
  const uInt offered = z.avail_in;
  const int status = ::inflate(&z, Z_NO_FLUSH);
  // Drops the unused room: with max_output 100 and avail_out 40, 60 bytes stay appended after the
  // earlier content.
  out.resize(start + (max_output - z.avail_out));
  const std::size_t used = offered - z.avail_in;
  if (status == Z_STREAM_END) {
    finished_ = true;
  } else if (status == Z_BUF_ERROR) {
    // No progress possible with what was given: more input is needed (or more room).
  } else if (status != Z_OK) {
    throw ArchiveError(compressed_data_unreadable_text(
        damaged_text_, z.msg ? std::optional<std::string_view>(z.msg) : std::nullopt));
  }
  return used;
}

}  // namespace quorix::maintenance
