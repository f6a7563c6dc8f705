/*
 * Replays a program's terminal output on an in-memory screen and hands lines on as UTF-8 when they
 * settle, so redrawn progress displays become plain text. Bytes are decoded into characters, and a
 * state machine then separates text from control characters and escape sequences, which move the
 * cursor or edit lines. Decoder and sequence state persist between calls, so a character or
 * sequence may be split across two feeds. The lines, their last handed texts and their handed
 * flags are parallel by row and must grow and shrink together. Finishing comes after the last
 * feed, to flush what remains.
 */
#include "assistant/terminal_screen.h"

#include <algorithm>
#include <charconv>

#include "support/text.h"

namespace quorix::assistant {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Reads only the leading digits, so "12;5" gives 12; empty, non-numeric or overflowing parameters
// give the fallback.
std::size_t csi_number(std::string_view params, std::size_t fallback) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(params.data(), params.data() + params.size(), value);
  if (ec != std::errc() || end == params.data()) return fallback;
  return value;
}

}  // namespace

TerminalScreen::TerminalScreen(LineSink on_line) : on_line_(std::move(on_line)) {}

void TerminalScreen::feed(std::string_view bytes) {
  for (char c : bytes) put_byte(static_cast<unsigned char>(c));
}

void TerminalScreen::finish() {
  if (pending_ > 0) {
    pending_ = 0;
    put_char(REPLACEMENT);
  }
  settle_all();
}

void TerminalScreen::put_byte(unsigned char byte) {
  if (pending_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 * 64 + 0x29 gives 0xE9,
      // "é".
      code_ = (code_ << 6) | (byte & 0x3F);
      if (--pending_ == 0) put_char(code_ > 0x10FFFF ? REPLACEMENT : code_);
      return;
    }
    // The broken character becomes one replacement mark, and the current byte is then decoded
    // afresh instead of being lost.
    pending_ = 0;
    put_char(REPLACEMENT);
  }
  if (byte < 0x80) {
    put_char(byte);
  } else if ((byte & 0xE0) == 0xC0 && byte >= 0xC2) {
    code_ = byte & 0x1F;
    pending_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    code_ = byte & 0x0F;
    pending_ = 2;
  } else if ((byte & 0xF8) == 0xF0 && byte <= 0xF4) {
    code_ = byte & 0x07;
    pending_ = 3;
  } else {
    put_char(REPLACEMENT);
  }
}

std::u32string& TerminalScreen::line() {
  return lines_[row_];
}

void TerminalScreen::put_char(char32_t c) {
  switch (state_) {
    case State::Escape:
      if (c == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (c == ']') {
        state_ = State::Osc;
      } else {
        state_ = State::Text;  // a two-character sequence: nothing to show
      }
      return;
    case State::Csi:
      if (c >= 0x40 && c <= 0x7E) {
        state_ = State::Text;
        csi(static_cast<char>(c));
      } else if (c >= 0x20 && c <= 0x3F && params_.size() < 32) {
        // Parameters beyond 32 characters are dropped, but the sequence is still swallowed up to
        // its final byte.
        params_ += static_cast<char>(c);
      } else if (c < 0x20 || c > 0x7E) {
        state_ = State::Text;  // not a sequence after all
      }
      return;
    case State::Osc:
      if (c == 0x07) state_ = State::Text;
      if (c == 0x1B) state_ = State::OscEscape;
      return;
    case State::OscEscape:
      // Only ESC followed by a backslash ends the sequence here; otherwise its hidden text
      // continues.
      state_ = c == '\\' ? State::Text : State::Osc;
      return;
    case State::Text:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    control(c);
    return;
  }
  std::u32string& text = line();
  if (column_ >= MAX_COLUMNS) return;
  if (column_ < text.size()) {
    // Overwrites in place, so "hello", a carriage return and "ab" leave "abllo" unless the program
    // erases the rest.
    text[column_] = c;
  } else {
    // A tab or cursor move can leave the cursor past the text's end; the gap is filled with
    // spaces.
    text.resize(column_, U' ');
    text.push_back(c);
  }
  ++column_;
}

void TerminalScreen::control(char32_t c) {
  switch (c) {
    case 0x1B:
      state_ = State::Escape;
      break;
    case '\r':
      // Settled before the next characters overwrite it, so successive progress texts are handed
      // on. In "\r\n" the second settling finds nothing changed.
      settle_line(row_);
      column_ = 0;
      break;
    case '\n':
      settle_line(row_);
      column_ = 0;
      if (row_ + 1 >= MAX_LINES) {
        // The oldest line has scrolled away for good.
        lines_.erase(lines_.begin());
        shown_.erase(shown_.begin());
        handed_.erase(handed_.begin());
      } else {
        ++row_;
      }
      if (row_ >= lines_.size()) {
        // Reached after a scroll or a step below the last line. A newline after moving up enters
        // an existing row and keeps its text.
        lines_.emplace_back();
        shown_.emplace_back();
        handed_.push_back(false);
      }
      break;
    case '\b':
      if (column_ > 0) --column_;
      break;
    case '\t':
      // Tab stops are eight columns apart: column 3 goes to 8, and 8 goes to 16.
      column_ = std::min(MAX_COLUMNS, (column_ / 8 + 1) * 8);
      break;
    default:
      break;  // bells and the like show nothing
  }
}

void TerminalScreen::csi(char final_byte) {
  const bool is_private = !params_.empty() && params_[0] == '?';
  const std::string_view params = is_private ? std::string_view(params_).substr(1) : params_;
  std::u32string& text = line();
  switch (final_byte) {
    case 'A':
      // A missing or zero count means 1, and the inner minimum keeps the unsigned row from
      // wrapping below 0.
      row_ -= std::min(row_, std::max<std::size_t>(1, csi_number(params, 1)));
      break;
    case 'B':
      row_ = std::min(lines_.size() - 1, row_ + std::max<std::size_t>(1, csi_number(params, 1)));
      break;
    case 'C':
      column_ = std::min(MAX_COLUMNS, column_ + std::max<std::size_t>(1, csi_number(params, 1)));
      break;
    case 'D':
      column_ -= std::min(column_, std::max<std::size_t>(1, csi_number(params, 1)));
      break;
    case 'G':
      // The parameter counts from 1, the column from 0.
      column_ = std::min(MAX_COLUMNS, std::max<std::size_t>(1, csi_number(params, 1)) - 1);
      break;
    case 'K': {
      const std::size_t mode = csi_number(params, 0);
      if (mode == 0) {
        if (column_ < text.size()) text.resize(column_);
      } else if (mode == 1) {
        // The cursor's own cell is erased too, hence the + 1; spaces keep the text to its right in
        // place.
        std::fill(text.begin(), text.begin() + std::min(text.size(), column_ + 1), U' ');
      } else {
        text.clear();
      }
      break;
    }
    case 'J':
      if (csi_number(params, 0) == 2) {
        // Rows are emptied, not removed, so the cursor's row stays valid.
        for (std::u32string& l : lines_) l.clear();
      } else {
        if (column_ < text.size()) text.resize(column_);
        for (std::size_t r = row_ + 1; r < lines_.size(); ++r) lines_[r].clear();
      }
      break;
    case 'h':
    case 'l':
      // The end of a redraw: the cursor shown again, or a synchronised update ended.
      if (is_private &&
          ((final_byte == 'h' && params == "25") || (final_byte == 'l' && params == "2026")))
        settle_all();
      break;
    default:
      break;  // colours and the rest change no text
  }
}

// Hands a row on only if its text differs from what was last handed: "10%" settled twice comes out
// once. A row erased after being shown is handed on as an empty line.
void TerminalScreen::settle_line(std::size_t row) {
  if (row >= lines_.size()) return;
  if (handed_[row] && shown_[row] == lines_[row]) return;
  // An erased line that was never shown is nothing new.
  if (!handed_[row] && lines_[row].empty()) return;
  shown_[row] = lines_[row];
  handed_[row] = true;
  if (on_line_) on_line_(u32_to_utf8(lines_[row]));
}

void TerminalScreen::settle_all() {
  for (std::size_t r = 0; r < lines_.size(); ++r) settle_line(r);
}

}  // namespace quorix::assistant
