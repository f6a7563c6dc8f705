#include "game_log_watcher/mark_scanner.h"

#include <algorithm>
#include <stdexcept>

namespace quorix {
namespace {

constexpr std::size_t BLOCK = 3;
constexpr unsigned HASH_BITS = 12;

// The three bytes at `i`, hashed to 12 bits: a table of 4 KiB stays in the fastest cache.
// Blocks that share a hash share the smaller shift, which costs a little speed, never a miss.
std::size_t block_at(std::string_view text, std::size_t i) {
  std::uint32_t value = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << 16 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8 |
                        static_cast<unsigned char>(text[i + 2]);
  return (value * 2654435761u) >> (32 - HASH_BITS);
}

}  // namespace

MarkScanner::MarkScanner(std::initializer_list<std::string_view> marks) {
  if (marks.size() == 0 || marks.size() > 32) throw std::invalid_argument("1 to 32 marks");
  window_ = SIZE_MAX;
  for (auto mark : marks) {
    if (mark.size() < BLOCK) throw std::invalid_argument("marks need three bytes or more");
    marks_.emplace_back(mark);
    window_ = std::min(window_, mark.size());
  }
  window_ = std::min<std::size_t>(window_, 255);
  // A block found at offset j of a mark's first `window_` bytes lets the window move on by
  // window_ - BLOCK - j at most; a block found in no mark lets it move past itself entirely.
  shift_.assign(std::size_t{1} << HASH_BITS, static_cast<std::uint8_t>(window_ - BLOCK + 1));
  for (const auto& mark : marks_) {
    for (std::size_t j = 0; j + BLOCK <= window_; ++j) {
      auto& entry = shift_[block_at(mark, j)];
      entry = std::min<std::uint8_t>(entry, static_cast<std::uint8_t>(window_ - BLOCK - j));
    }
  }
}

std::uint32_t MarkScanner::scan(std::string_view text) const {
  std::uint32_t found = 0;
  if (text.size() < window_) return 0;
  // `pos` is where the last block of the current window begins.
  for (std::size_t pos = window_ - BLOCK; pos + BLOCK <= text.size();) {
    std::uint8_t shift = shift_[block_at(text, pos)];
    if (shift != 0) {
      pos += shift;
      continue;
    }
    std::string_view rest = text.substr(pos + BLOCK - window_);
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      if (rest.starts_with(marks_[i])) found |= 1u << i;
    }
    ++pos;
  }
  return found;
}

}  // namespace quorix
