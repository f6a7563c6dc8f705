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
  MarkScanner scanner({"abc", "xyzw"});
  EXPECT_EQ(scanner.scan(""), 0u);
  EXPECT_EQ(scanner.scan("ab"), 0u);
  EXPECT_EQ(scanner.scan("abc"), 1u);
  EXPECT_EQ(scanner.scan("xyzw"), 2u);
  EXPECT_EQ(scanner.scan("--xyzwabc"), 3u);
  EXPECT_EQ(scanner.scan("xyz abx"), 0u);
  EXPECT_THROW(MarkScanner({"ab"}), std::invalid_argument);
}

}  // namespace
}  // namespace quorix
