#pragma once
// What a terminal would show of a command-line tool's output. The language-model server's tool
// draws its progress for a terminal even when its output goes to a pipe: it hides the cursor,
// moves it up, erases lines and redraws them several times a second. Fed those bytes, this
// screen applies the cursor moves and erasures and hands over each line as it would be seen,
// once it is settled (the tool ends a redraw, a line ends or returns to its start) and only when
// it changed since it was last handed over.
//
// Not shared between threads.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::assistant {

class TerminalScreen {
 public:
  using LineSink = std::function<void(const std::string& line)>;
  // Bounds on what a tool can make us keep.
  static constexpr std::size_t MAX_LINES = 64;
  static constexpr std::size_t MAX_COLUMNS = 1024;

  explicit TerminalScreen(LineSink on_line);

  // Any bytes, split anywhere (inside a character or an escape sequence too). Bytes that are
  // not UTF-8 become U+FFFD.
  void feed(std::string_view bytes);
  // The output ended: every line not handed over yet, as it stands.
  void finish();

 private:
  enum class State { Text, Escape, Csi, Osc, OscEscape };

  void put_byte(unsigned char byte);
  void put_char(char32_t c);
  void control(char32_t c);
  void csi(char final_byte);
  std::u32string& line();
  void settle_line(std::size_t row);
  void settle_all();

  LineSink on_line_;
  std::vector<std::u32string> lines_{1};
  std::vector<std::u32string> shown_{1};  // what was last handed over, per line
  std::vector<bool> handed_{false};       // whether a line was handed over at all
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  State state_ = State::Text;
  std::string params_;
  // A UTF-8 character in the making.
  char32_t code_ = 0;
  int pending_ = 0;
};

}  // namespace quorix::assistant
