#include "game_log_watcher/log_line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorix {
namespace {

std::vector<std::string> drain(LogLineSplitter& splitter) {
  std::vector<std::string> lines;
  while (auto line = splitter.next_line()) lines.emplace_back(line->text());
  return lines;
}

std::vector<std::string> split(const std::vector<std::string>& pieces) {
  LogLineSplitter splitter;
  std::vector<std::string> lines;
  for (const auto& piece : pieces) {
    splitter.feed(piece);
    for (auto& line : drain(splitter)) lines.push_back(line);
  }
  return lines;
}

TEST(LogLineSplitter, EveryLineEndBecomesOneLineFeed) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"LF", {"a\nb\n"}, {"a\n", "b\n"}},
      {"CR LF", {"a\r\nb\r\n"}, {"a\n", "b\n"}},
      {"lone CR", {"a\rb\r"}, {"a\n", "b\n"}},
      {"mixed", {"a\r\n\rb\n\nc\r"}, {"a\n", "\n", "b\n", "\n", "c\n"}},
      {"CR LF cut between reads", {"a\r", "\nb\n"}, {"a\n", "b\n"}},
      {"CR then CR cut between reads", {"a\r", "\rb\n"}, {"a\n", "\n", "b\n"}},
      {"unfinished line is held", {"Successfully calc", "ulated route"}, {}},
      {"pieces joined", {"ab", "c", "d\nef", "\n"}, {"abcd\n", "ef\n"}},
      {"invalid bytes dropped",
       {"a\xff\xfe"
        "b\xC3\n",
        "\xE2\x82"
        "c\n"},
       {"ab\n", "c\n"}},
      {"character cut between reads", {"caf\xC3", "\xA9\n"}, {"café\n"}},
      {"empty feed", {"", "a", "", "\n"}, {"a\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.pieces), c.expected) << c.name;
}

TEST(LogLineSplitter, LinesNotTakenYetSurviveTheNextFeed) {
  LogLineSplitter splitter;
  splitter.feed("a\nb\r\nc");
  EXPECT_TRUE(splitter.has_line());
  ASSERT_EQ(splitter.next_line()->text(), "a\n");
  splitter.feed("d\ne");  // "b" and the start of "cd" are still in the splitter
  EXPECT_EQ(drain(splitter), (std::vector<std::string>{"b\n", "cd\n"}));
  EXPECT_FALSE(splitter.has_line());
  EXPECT_EQ(splitter.partial_bytes(), 1u);
}

TEST(LogLineSplitter, LongLinesKeepTheirStartAndBoundedMemory) {
  LogLineSplitter splitter(1024);
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 160; ++i) {  // 10 MB without a line end
    splitter.feed(chunk);
    ASSERT_LE(splitter.partial_bytes(), 1024u);
  }
  EXPECT_FALSE(splitter.has_line());
  splitter.feed("tail\nnext\n");
  auto lines = drain(splitter);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(1024, 'x') + "\n");
  EXPECT_EQ(lines[1], "next\n");
  EXPECT_EQ(splitter.truncated_lines(), 1u);
}

TEST(LogLineSplitter, CutLongLineEndsOnAWholeCharacter) {
  LogLineSplitter splitter(5);
  splitter.feed("abcdé\n");  // "é" is two bytes: the sixth does not fit
  EXPECT_EQ(drain(splitter), std::vector<std::string>{"abcd\n"});
}

TEST(LogLineSplitter, ResetForgetsTheHeldLine) {
  LogLineSplitter splitter;
  splitter.feed("half a li");
  splitter.feed("x\r");
  splitter.reset();
  splitter.feed("\nnew\n");
  EXPECT_EQ(drain(splitter), (std::vector<std::string>{"\n", "new\n"}));
}

}  // namespace
}  // namespace quorix
