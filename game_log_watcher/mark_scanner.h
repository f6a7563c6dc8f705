#pragma once
// Finds which of a few fixed strings occur in a text, in one pass that skips ahead several
// bytes at a time (a multi-pattern shift table over three-byte blocks). The log parser uses it to
// rule out, cheaply, the lines that cannot match any of its patterns.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

class MarkScanner {
 public:
  // At most 32 marks, each at least three bytes long.
  explicit MarkScanner(std::initializer_list<std::string_view> marks);

  // Bit i is set when mark i occurs in `text`.
  std::uint32_t scan(std::string_view text) const;

 private:
  std::vector<std::string> marks_;
  std::size_t window_ = 0;           // the length of the shortest mark
  std::vector<std::uint8_t> shift_;  // by hashed three-byte block
};

}  // namespace quorix
