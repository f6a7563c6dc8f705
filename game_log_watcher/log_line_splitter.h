#pragma once
// Cuts the bytes read from a log into lines.
//
// Every line end (CR LF, a lone CR or a lone LF) becomes one line feed. A line is handed out
// only once its end has arrived: the game writes lines in pieces, and half a line could look
// like another kind of line. Bytes that are not UTF-8 are dropped. A line longer than
// `max_line_bytes` keeps only its first `max_line_bytes` bytes (cut back to a whole character)
// and the rest is thrown away as it arrives, so a runaway line costs no more memory than that.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

inline constexpr std::size_t DEFAULT_MAX_LINE_BYTES = 64 * 1024;

class LogLineSplitter {
 public:
  explicit LogLineSplitter(std::size_t max_line_bytes = DEFAULT_MAX_LINE_BYTES);

  // Adds bytes read from the file.
  void feed(std::string_view bytes);
  // The next complete line, with its line feed; none while no line is complete.
  std::optional<std::string> next_line();
  bool has_line() const { return !lines_.empty(); }
  // Forgets everything (the file is read again from its start).
  void reset();

  // Bytes held for the line not yet ended (at most max_line_bytes).
  std::size_t partial_bytes() const { return partial_.size(); }
  // Lines whose end was cut off so far.
  std::size_t truncated_lines() const { return truncated_lines_; }

 private:
  void end_line();

  std::size_t max_line_bytes_ = DEFAULT_MAX_LINE_BYTES;
  std::string partial_;
  bool partial_truncated_ = false;
  bool after_cr_ = false;
  std::deque<std::string> lines_;
  std::size_t truncated_lines_ = 0;
};

}  // namespace quorix
