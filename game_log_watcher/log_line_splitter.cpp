#include "game_log_watcher/log_line_splitter.h"

#include <algorithm>

#include "support/text.h"

namespace quorix {

LogLineSplitter::LogLineSplitter(std::size_t max_line_bytes)
    : max_line_bytes_(std::max<std::size_t>(max_line_bytes, 1)) {}

void LogLineSplitter::feed(std::string_view bytes) {
  std::size_t i = 0;
  if (after_cr_ && !bytes.empty()) {
    after_cr_ = false;
    // The line feed of a CR LF pair that was cut between two reads.
    if (bytes.front() == '\n') i = 1;
  }
  while (i < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", i);
    std::string_view piece = bytes.substr(i, end == std::string_view::npos ? end : end - i);
    std::size_t room = max_line_bytes_ - partial_.size();
    if (piece.size() > room) {
      partial_.append(piece.substr(0, room));
      partial_truncated_ = true;
    } else {
      partial_.append(piece);
    }
    if (end == std::string_view::npos) return;
    end_line();
    if (bytes[end] == '\r') {
      if (end + 1 == bytes.size()) {
        after_cr_ = true;
        return;
      }
      if (bytes[end + 1] == '\n') ++end;
    }
    i = end + 1;
  }
}

void LogLineSplitter::end_line() {
  std::string line = is_valid_utf8(partial_) ? std::move(partial_) : drop_invalid_utf8(partial_);
  line.push_back('\n');
  lines_.push_back(std::move(line));
  if (partial_truncated_) ++truncated_lines_;
  partial_.clear();
  partial_truncated_ = false;
}

std::optional<std::string> LogLineSplitter::next_line() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

void LogLineSplitter::reset() {
  partial_.clear();
  partial_truncated_ = false;
  after_cr_ = false;
  lines_.clear();
}

}  // namespace quorix
