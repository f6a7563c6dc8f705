#include "game_log_watcher/log_line_splitter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORIX_SPLITTER_SSE2 1
#endif

#include "support/text.h"

namespace quorix {
namespace {

bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

#ifdef QUORIX_SPLITTER_SSE2
// Bit i is set when text[at + i] is a CR or LF.
unsigned line_ends_in_16(const char* text, std::size_t at) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')))));
}
#endif

// The offset of the first CR or LF in text[from, to), or `to`: one pass for both bytes, sixteen
// at a time where the processor allows.
std::size_t find_line_end(const char* text, std::size_t from, std::size_t to) {
  std::size_t i = from;
#ifdef QUORIX_SPLITTER_SSE2
  for (; i + 16 <= to; i += 16) {
    if (const unsigned ends = line_ends_in_16(text, i)) {
      return i + static_cast<std::size_t>(std::countr_zero(ends));
    }
  }
#endif
  while (i < to && !is_line_end(text[i])) ++i;
  return i;
}

// The offset just after the last CR or LF in text[from, to), or `from`: the same, backwards.
std::size_t after_last_line_end(const char* text, std::size_t from, std::size_t to) {
  std::size_t i = to;
#ifdef QUORIX_SPLITTER_SSE2
  for (; i >= from + 16; i -= 16) {
    if (const unsigned ends = line_ends_in_16(text, i - 16)) {
      return i - static_cast<std::size_t>(std::countl_zero(ends) - 16);
    }
  }
#endif
  while (i > from && !is_line_end(text[i - 1])) --i;
  return i;
}

bool has_line_end(std::string_view bytes) {
  return find_line_end(bytes.data(), 0, bytes.size()) != bytes.size();
}

}  // namespace

LogLineSplitter::LogLineSplitter(std::size_t max_line_bytes, const MarkScanner* marks)
    : max_line_bytes_(std::max<std::size_t>(max_line_bytes, 1)), marks_(marks) {
  // A mark that held a line end could span two lines, and the block's scan would give it to
  // the wrong one.
  if (marks_) {
    for (const auto& mark : marks_->marks()) {
      if (has_line_end(mark)) throw std::invalid_argument("a mark holds a line end");
    }
  }
}

void LogLineSplitter::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
  commit(bytes.size());
}

char* LogLineSplitter::room(std::size_t bytes) {
  // Lines not taken yet stay; what was taken makes room. The block is checked again with the
  // new bytes.
  if (pos_ > 0) {
    std::memmove(data_.data(), data_.data() + pos_, size_ - pos_);
    size_ -= pos_;
    pos_ = 0;
  }
  block_begin_ = block_end_ = 0;
  hits_.clear();
  next_hit_ = 0;
  // Grown, never shrunk: filling the new room with zeros once is cheap, doing it per read is not.
  if (data_.size() < size_ + bytes) data_.resize(size_ + bytes);
  return data_.data() + size_;
}

void LogLineSplitter::commit(std::size_t bytes) {
  std::string_view added(data_.data() + size_, bytes);
  if (added.empty()) return;
  if (after_cr_) {
    after_cr_ = false;
    // The line feed of a CR LF pair that was cut between two reads (the CR was the last byte
    // held, so nothing is held before it).
    if (added.front() == '\n') {
      added.remove_prefix(1);
      ++pos_;
    }
  }
  // A piece without a line end goes straight to the held line, so that a runaway line is
  // never kept whole.
  if (size_ == 0 && !has_line_end(added)) {
    hold(added);
    pos_ = 0;
    return;
  }
  size_ += bytes;
}

void LogLineSplitter::hold(std::string_view piece) {
  const std::size_t room = max_line_bytes_ - partial_.size();
  if (piece.size() > room) {
    partial_.append(piece.substr(0, room));
    partial_truncated_ = true;
  } else {
    partial_.append(piece);
  }
}

void LogLineSplitter::start_block() {
  // The block ends after the last line end: what follows is a line not yet ended.
  block_begin_ = pos_;
  block_end_ = after_last_line_end(data_.data(), pos_, size_);
  hits_.clear();
  next_hit_ = 0;
  const std::string_view block(data_.data() + block_begin_, block_end_ - block_begin_);
  block_utf8_ = CheckedUtf8::check(block);
  if (marks_) marks_->scan_hits(block, hits_);
}

bool LogLineSplitter::start_block_if_due() {
  if (pos_ < block_end_) return true;
  // A line that goes on from the held bytes is put together on its own; the lines after it,
  // whole in data_, make the next block.
  if (!partial_.empty() || partial_truncated_ || pos_ >= size_) return false;
  start_block();
  return pos_ < block_end_;
}

std::uint32_t LogLineSplitter::block_marks(std::size_t begin, std::size_t end) {
  std::uint32_t found = 0;
  for (; next_hit_ < hits_.size() && block_begin_ + hits_[next_hit_].pos < end; ++next_hit_) {
    if (block_begin_ + hits_[next_hit_].pos >= begin) found |= hits_[next_hit_].marks;
  }
  return found;
}

void LogLineSplitter::skip_unmarked_lines() {
  // Only where the whole block is UTF-8: dropping an invalid byte could join the pieces of a
  // mark in a line that the scan found none in.
  if (!marks_ || !start_block_if_due() || !block_utf8_) return;
  if (next_hit_ < hits_.size()) {
    // To the start of the line that holds the next hit.
    const std::size_t hit = block_begin_ + hits_[next_hit_].pos;
    pos_ = std::max(pos_, after_last_line_end(data_.data(), pos_, hit));
    return;
  }
  // Past every complete line, noting a CR at the very end as next_line would have.
  pos_ = block_end_;
  if (pos_ == size_ && data_[pos_ - 1] == '\r') after_cr_ = true;
}

std::optional<LogLine> LogLineSplitter::next_line() {
  if (pos_ >= size_) return std::nullopt;
  const bool joins_held = !partial_.empty() || partial_truncated_;
  start_block_if_due();
  const std::size_t begin = pos_;
  const std::size_t end = find_line_end(data_.data(), begin, size_);
  if (end == size_) {
    hold(std::string_view(data_.data() + begin, size_ - begin));
    pos_ = size_;
    return std::nullopt;
  }
  std::size_t next = end + 1;
  if (data_[end] == '\r') {
    if (next == size_) {
      after_cr_ = true;
    } else if (data_[next] == '\n') {
      ++next;
    }
    data_[end] = '\n';
  }
  pos_ = next;
  const std::size_t size = end - begin;
  const bool in_block = begin >= block_begin_ && end < block_end_;
  const std::uint32_t found = in_block ? block_marks(begin, end) : 0;
  if (!joins_held && size <= max_line_bytes_) {
    const std::string_view line(data_.data() + begin, size + 1);
    if (in_block && block_utf8_) {
      if (auto part = block_utf8_->substr(begin - block_begin_, size + 1)) {
        return LogLine{*part, found};
      }
    }
    if (in_block) {
      if (auto valid = CheckedUtf8::check(line)) return LogLine{*valid, found};
    }
    return single(line);
  }
  hold(std::string_view(data_.data() + begin, size));
  line_.swap(partial_);
  line_.push_back('\n');
  partial_.clear();
  if (partial_truncated_) ++truncated_lines_;
  partial_truncated_ = false;
  return single(line_);
}

LogLine LogLineSplitter::single(std::string_view line) {
  if (auto valid = CheckedUtf8::check(line)) return LogLine{*valid, scan(line)};
  // Dropping invalid bytes may join the pieces of a mark: the line is scanned as it is handed.
  cleaned_ = drop_invalid_utf8(line);
  if (auto valid = CheckedUtf8::check(cleaned_)) return LogLine{*valid, scan(cleaned_)};
  // Not reached: what drop_invalid_utf8 keeps is valid by the same rules.
  cleaned_ = "\n";
  return LogLine{*CheckedUtf8::check(cleaned_), 0};
}

bool LogLineSplitter::has_line() const {
  return pos_ < size_ && has_line_end(std::string_view(data_.data() + pos_, size_ - pos_));
}

void LogLineSplitter::reset() {
  size_ = 0;
  pos_ = 0;
  block_begin_ = block_end_ = 0;
  hits_.clear();
  next_hit_ = 0;
  partial_.clear();
  partial_truncated_ = false;
  after_cr_ = false;
}

}  // namespace quorix
