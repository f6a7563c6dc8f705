#pragma once
// Cuts the bytes read from a log into lines.
//
// Every line end (CR LF, a lone CR or a lone LF) becomes one line feed. A line is handed out
// only once its end has arrived: the game writes lines in pieces, and half a line could look
// like another kind of line. Bytes that are not UTF-8 are dropped. A line longer than
// `max_line_bytes` keeps only its first `max_line_bytes` bytes (cut back to a whole character)
// and the rest is thrown away as it arrives, so a runaway line costs no more memory than that.
//
// Lines are cut as they are asked for, and handed out as views: a line that arrived whole is
// not copied at all (a CR that ends it is turned into a line feed where it stands), the others
// are put together in one buffer that is reused. Reading a burst of lines allocates nothing
// once the buffers have grown.
//
// The lines that arrived whole are checked and scanned a block at a time: the UTF-8 check and
// the search for the marks of `marks` (the fixed texts a parser looks for) run once over all
// the complete lines of a read, rather than once per line, and each line gets its share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_log_watcher/mark_scanner.h"
#include "support/regex.h"

namespace quorix {

inline constexpr std::size_t DEFAULT_MAX_LINE_BYTES = 64 * 1024;

// A line handed out by the splitter.
struct LogLine {
  CheckedUtf8 utf8;  // the line with its line feed
  // Bit i is set when mark i of the splitter's scanner occurs in the line (as
  // MarkScanner::scan would say); 0 without a scanner.
  std::uint32_t marks = 0;

  std::string_view text() const { return utf8.text(); }
};

class LogLineSplitter {
 public:
  // `marks`, when given, must outlive the splitter, and no mark may hold a CR or LF (throws
  // std::invalid_argument).
  explicit LogLineSplitter(std::size_t max_line_bytes = DEFAULT_MAX_LINE_BYTES,
                           const MarkScanner* marks = nullptr);

  // Adds bytes read from the file (copied: `bytes` need not outlive the call).
  void feed(std::string_view bytes);
  // The same without the copy: room for up to `bytes` bytes, to read into, then commit() with
  // the number actually read. The room is valid until the next call of any other method.
  char* room(std::size_t bytes);
  void commit(std::size_t bytes);
  // The next complete line, checked and scanned; none while no line is complete. The view is
  // valid until the next call of any method of the splitter.
  std::optional<LogLine> next_line();
  // Passes over the complete lines that hold no mark, up to the next line that holds one (or
  // the last complete line), for a reader that has nothing to do with such lines: they are
  // never cut apart. Does nothing without a scanner, or where the bytes are not all UTF-8.
  void skip_unmarked_lines();
  // Whether a complete line is waiting (next_line() would give one).
  bool has_line() const;
  // Forgets everything (the file is read again from its start).
  void reset();

  // Bytes held for the line not yet ended (at most max_line_bytes).
  std::size_t partial_bytes() const { return partial_.size(); }
  // Lines handed out so far whose end was cut off (lines passed over are not counted).
  std::size_t truncated_lines() const { return truncated_lines_; }

 private:
  // Adds a piece of the line not yet ended, within max_line_bytes.
  void hold(std::string_view piece);
  // Checks and scans the complete lines from pos_ on, together.
  void start_block();
  // Starts a block unless one is under way or the next line joins the held bytes; whether
  // pos_ is in a block then.
  bool start_block_if_due();
  // The marks that the block's scan found in data_[begin, end).
  std::uint32_t block_marks(std::size_t begin, std::size_t end);
  // A line checked (its invalid bytes dropped) and scanned on its own.
  LogLine single(std::string_view line);
  std::uint32_t scan(std::string_view text) const { return marks_ ? marks_->scan(text) : 0; }

  std::size_t max_line_bytes_ = DEFAULT_MAX_LINE_BYTES;
  const MarkScanner* marks_ = nullptr;
  // Bytes fed and not yet cut into lines: data_[pos_, size_). The string is only storage, as
  // large as the largest read.
  std::string data_;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  // The block: complete lines data_[block_begin_, block_end_), checked and scanned together.
  std::size_t block_begin_ = 0;
  std::size_t block_end_ = 0;
  std::optional<CheckedUtf8> block_utf8_;  // none when some byte of the block is not UTF-8
  std::vector<MarkScanner::Hit> hits_;     // by offset in the block
  std::size_t next_hit_ = 0;
  std::string partial_;  // the start of a line whose end has not arrived
  bool partial_truncated_ = false;
  bool after_cr_ = false;  // the last byte fed was a CR: a LF that follows belongs to it
  std::string line_;       // a line put together (pieces joined)
  std::string cleaned_;    // a line without its invalid bytes
  std::size_t truncated_lines_ = 0;
};

}  // namespace quorix
