#pragma once
// Finds which of a few fixed strings (marks) occur in a text. The log parser uses it to rule out,
// cheaply, the lines that cannot match any of its patterns.
//
// The text is sampled rather than read byte by byte. With `stride` = (length of the shortest
// mark) - 3, any `stride` consecutive four-byte blocks of a mark (its sampled blocks) include,
// wherever the mark occurs, one that starts at an offset of the form stride - 1 + k * stride: so
// the scan looks up only the blocks at those offsets, in a small table of the sampled blocks,
// and compares marks in full only where one of their blocks was found. The look-ups do not depend
// on one another, so the processor overlaps them, where the jumps of a shift-table search would
// each wait for the one before.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

class MarkScanner {
 public:
  static constexpr std::size_t BLOCK = 4;

  // At most 32 marks, each at least BLOCK bytes long.
  explicit MarkScanner(std::initializer_list<std::string_view> marks);

  // Where a scan of a long text found marks: each mark of `marks` occurs somewhere around `pos`,
  // covering the byte at `pos`.
  struct Hit {
    std::size_t pos = 0;
    std::uint32_t marks = 0;
  };

  // Bit i is set when mark i occurs in `text`.
  std::uint32_t scan(std::string_view text) const;
  // The same scan over a text of many lines at once, for the price of one: appends to `hits`,
  // in increasing `pos`, one hit for each place where marks were found. Every occurrence of a
  // mark is reported by exactly one hit, whose `pos` lies inside the occurrence: so the marks of
  // a part of the text that no occurrence can cross (a line, when no mark holds a line end) are
  // those of the hits whose `pos` lies in that part.
  void scan_hits(std::string_view text, std::vector<Hit>& hits) const;

  const std::vector<std::string>& marks() const { return marks_; }

 private:
  // One of the sampled blocks of a mark.
  struct Entry {
    std::uint32_t block = 0;
    std::uint32_t mark = 0;
    std::size_t offset = 0;  // of the block in the mark
  };

  // Calls on_hit(pos, marks) for each sampled place where marks occur, in increasing pos.
  template <typename OnHit>
  void scan_with(std::string_view text, OnHit&& on_hit) const;
  std::uint32_t verify(std::string_view text, std::size_t pos) const;

  std::vector<std::string> marks_;
  std::size_t stride_ = 0;
  // By hashed block: whether some mark has such a block (one byte each, to stay in the cache).
  std::vector<std::uint8_t> occupied_;
  // The entries, grouped by hashed block: those of hash h are entries_[first_[h] .. first_[h+1]).
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> first_;
};

}  // namespace quorix
