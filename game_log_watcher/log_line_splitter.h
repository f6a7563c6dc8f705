#pragma once
// Cuts the bytes read from a log into lines.
//
// Every line end (CR LF, a lone CR or a lone LF) becomes one line feed. A line is handed out
// only once its end has arrived: the game writes lines in pieces, and half a line could look
// like another kind of line. Bytes that are not UTF-8 are dropped. A line longer than
// `max_line_bytes` keeps only its first `max_line_bytes` bytes (cut back to a whole character)
// and the rest is thrown away as it arrives, so a runaway line costs no more memory than that.
//
// Lines are cut as they are asked for, and handed out as views: a line that arrived whole and
// ends with a plain line feed is not copied at all, the others are put together in one buffer
// that is reused. Reading a burst of lines allocates nothing once the buffers have grown.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/regex.h"

namespace quorix {

inline constexpr std::size_t DEFAULT_MAX_LINE_BYTES = 64 * 1024;

class LogLineSplitter {
 public:
  explicit LogLineSplitter(std::size_t max_line_bytes = DEFAULT_MAX_LINE_BYTES);

  // Adds bytes read from the file (copied: `bytes` need not outlive the call).
  void feed(std::string_view bytes);
  // The next complete line, with its line feed, as checked UTF-8; none while no line is
  // complete. The view is valid until the next call of any method of the splitter.
  std::optional<CheckedUtf8> next_line();
  // Whether a complete line is waiting (next_line() would give one).
  bool has_line() const;
  // Forgets everything (the file is read again from its start).
  void reset();

  // Bytes held for the line not yet ended (at most max_line_bytes).
  std::size_t partial_bytes() const { return partial_.size(); }
  // Lines whose end was cut off so far.
  std::size_t truncated_lines() const { return truncated_lines_; }

 private:
  // Adds a piece of the line not yet ended, within max_line_bytes.
  void hold(std::string_view piece);
  CheckedUtf8 checked(std::string_view line);

  std::size_t max_line_bytes_ = DEFAULT_MAX_LINE_BYTES;
  std::string data_;  // bytes fed and not yet cut into lines: data_[pos_, end)
  std::size_t pos_ = 0;
  std::string partial_;  // the start of a line whose end has not arrived
  bool partial_truncated_ = false;
  bool after_cr_ = false;  // the last byte fed was a CR: a LF that follows belongs to it
  std::string line_;       // a line put together (line end replaced, pieces joined)
  std::string cleaned_;    // a line without its invalid bytes
  std::size_t truncated_lines_ = 0;
};

}  // namespace quorix
