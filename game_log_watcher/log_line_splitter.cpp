#include "game_log_watcher/log_line_splitter.h"

#include <algorithm>
#include <bit>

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

// The offset of the first CR or LF in text[from, to), or `to`: one pass for both bytes, sixteen
// at a time where the processor allows.
std::size_t find_line_end(const char* text, std::size_t from, std::size_t to) {
  std::size_t i = from;
#ifdef QUORIX_SPLITTER_SSE2
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= to; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr))));
    if (ends != 0) return i + static_cast<std::size_t>(std::countr_zero(ends));
  }
#endif
  while (i < to && !is_line_end(text[i])) ++i;
  return i;
}

bool has_line_end(std::string_view bytes) {
  return find_line_end(bytes.data(), 0, bytes.size()) != bytes.size();
}

}  // namespace

LogLineSplitter::LogLineSplitter(std::size_t max_line_bytes)
    : max_line_bytes_(std::max<std::size_t>(max_line_bytes, 1)) {}

void LogLineSplitter::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  if (after_cr_) {
    after_cr_ = false;
    // The line feed of a CR LF pair that was cut between two reads.
    if (bytes.front() == '\n') bytes.remove_prefix(1);
  }
  // Lines not taken yet stay; what was taken makes room.
  if (pos_ >= data_.size()) {
    data_.clear();
  } else {
    data_.erase(0, pos_);
  }
  pos_ = 0;
  // A piece without a line end goes straight to the held line, so that a runaway line is
  // never kept whole.
  if (data_.empty() && !has_line_end(bytes)) {
    hold(bytes);
    return;
  }
  data_.append(bytes);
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

std::optional<CheckedUtf8> LogLineSplitter::next_line() {
  if (pos_ >= data_.size()) return std::nullopt;
  const std::size_t end = find_line_end(data_.data(), pos_, data_.size());
  if (end == data_.size()) {
    hold(std::string_view(data_).substr(pos_));
    pos_ = data_.size();
    return std::nullopt;
  }
  const std::string_view body = std::string_view(data_).substr(pos_, end - pos_);
  const bool ends_with_lf = data_[end] == '\n';
  std::size_t next = end + 1;
  if (!ends_with_lf) {
    if (next == data_.size()) {
      after_cr_ = true;
    } else if (data_[next] == '\n') {
      ++next;
    }
  }
  pos_ = next;
  if (partial_.empty() && !partial_truncated_ && ends_with_lf && body.size() <= max_line_bytes_) {
    return checked(std::string_view(data_).substr(end - body.size(), body.size() + 1));
  }
  hold(body);
  line_.swap(partial_);
  line_.push_back('\n');
  partial_.clear();
  if (partial_truncated_) ++truncated_lines_;
  partial_truncated_ = false;
  return checked(line_);
}

CheckedUtf8 LogLineSplitter::checked(std::string_view line) {
  if (auto valid = CheckedUtf8::check(line)) return *valid;
  cleaned_ = drop_invalid_utf8(line);
  if (auto valid = CheckedUtf8::check(cleaned_)) return *valid;
  // Not reached: what drop_invalid_utf8 keeps is valid by the same rules.
  cleaned_ = "\n";
  return *CheckedUtf8::check(cleaned_);
}

bool LogLineSplitter::has_line() const {
  return pos_ < data_.size() && has_line_end(std::string_view(data_).substr(pos_));
}

void LogLineSplitter::reset() {
  data_.clear();
  pos_ = 0;
  partial_.clear();
  partial_truncated_ = false;
  after_cr_ = false;
}

}  // namespace quorix
