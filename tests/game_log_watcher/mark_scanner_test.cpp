#include "game_log_watcher/mark_scanner.h"

#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace quorix
