#include "game_log_watcher/mark_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quorix {
namespace {

std::uint32_t naive(const std::vector<std::string>& marks, std::string_view text) {
  std::uint32_t found = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (text.find(marks[i]) != std::string_view::npos) found |= 1u << i;
  }
  return found;
}

TEST(MarkScanner, FindsExactlyTheMarksASubstringSearchFinds) {
  const std::vector<std::string> marks = {"routing from ", "Successfully calculated route to ",
                                          "<Quantum Drive Arrived", "abcabcabcabcX"};
  MarkScanner scanner({marks[0], marks[1], marks[2], marks[3]});
  // Texts built from pieces of the marks, so that near misses and overlaps are common.
  const std::vector<std::string> pieces = {"routing",
                                           " from ",
                                           "rout",
                                           "Successfully ",
                                           "calculated route to ",
                                           "<Quantum ",
                                           "Drive Arrived",
                                           "abc",
                                           "X",
                                           " ",
                                           "\xC3\xA9",
                                           "fr"};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    ASSERT_EQ(scanner.scan(text), naive(marks, text)) << text;
  }
}

TEST(MarkScanner, EdgesOfTheText) {
  MarkScanner scanner({"abcd", "xyzwv"});
  EXPECT_EQ(scanner.scan(""), 0u);
  EXPECT_EQ(scanner.scan("abc"), 0u);
  EXPECT_EQ(scanner.scan("abcd"), 1u);
  EXPECT_EQ(scanner.scan("xyzwv"), 2u);
  EXPECT_EQ(scanner.scan("--xyzwvabcd"), 3u);
  EXPECT_EQ(scanner.scan("abcxyzwabc abxd"), 0u);
  EXPECT_THROW(MarkScanner({"abc"}), std::invalid_argument);
}

TEST(MarkScanner, MarksAtEveryOffsetAndLength) {
  // Every placement of every mark in texts of every length up to a few strides, with the
  // blocks of the marks repeated around them to tempt false starts.
  const std::vector<std::string> marks = {"route to ", "<Quantum Drive Arrived", "aaaaab"};
  MarkScanner scanner({marks[0], marks[1], marks[2]});
  for (const auto& mark : marks) {
    for (std::size_t before = 0; before < 24; ++before) {
      for (std::size_t after = 0; after < 6; ++after) {
        std::string text = std::string(before, 'a') + mark + std::string(after, 'o');
        ASSERT_EQ(scanner.scan(text), naive(marks, text)) << text;
        text.pop_back();
        if (!text.empty()) {
          ASSERT_EQ(scanner.scan(text), naive(marks, text)) << text;
        }
      }
    }
  }
}

TEST(MarkScanner, HitsOfAWholeTextGiveEachLineItsMarks) {
  // One scan over many lines at once: the hits that fall in a line must be exactly the marks
  // that a scan of that line alone finds, wherever the lines start against the sampling.
  const std::vector<std::string> marks = {"routing from ", "<Quantum Drive Arrived", "abcabcX"};
  MarkScanner scanner({marks[0], marks[1], marks[2]});
  const std::vector<std::string> pieces = {"routing", " from ", "<Quantum ", "Drive Arrived",
                                           "abc",     "X",      " ",         "\xC3\xA9"};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> lines;  // [begin, end) of each line
    const int line_count = 1 + static_cast<int>(random() % 8);
    for (int l = 0; l < line_count; ++l) {
      const std::size_t begin = text.size();
      const int count = static_cast<int>(random() % 10);
      for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
      lines.emplace_back(begin, text.size());
      text += '\n';
    }
    std::vector<MarkScanner::Hit> hits;
    scanner.scan_hits(text, hits);
    for (std::size_t i = 1; i < hits.size(); ++i) ASSERT_LT(hits[i - 1].pos, hits[i].pos);
    for (const auto& [begin, end] : lines) {
      std::uint32_t found = 0;
      for (const auto& hit : hits) {
        if (hit.pos >= begin && hit.pos < end) found |= hit.marks;
      }
      const std::string_view line = std::string_view(text).substr(begin, end - begin);
      ASSERT_EQ(found, naive(marks, line)) << text;
    }
  }
}

}  // namespace
}  // namespace quorix
