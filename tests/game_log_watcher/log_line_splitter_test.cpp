/*
 * Checks how a LogLineSplitter turns reads of arbitrary size into lines of valid UTF-8 that each
 * end in one line feed. The tests feed bytes and then take lines until none is left, often several
 * times over, because an open line, a cut character or a final CR has to carry over to the next
 * read. Others cover the length limit, the reset and the marks a MarkScanner finds, with a
 * randomized comparison against a plain splitter that gets the whole log at once.
 */
#include "game_log_watcher/log_line_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorix {
namespace {

// Copies each text into a string of its own, so the result no longer depends on the splitter. An
// unfinished line stays inside and is not returned.
std::vector<std::string> drain(LogLineSplitter& splitter) {
  std::vector<std::string> lines;
  while (auto line = splitter.next_line()) lines.emplace_back(line->text());
  return lines;
}

// Drains after each piece and not just at the end, so whatever spans two pieces has to be kept by
// the splitter itself.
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
  // In the mixed case the ends are CR LF, CR, LF, LF and CR, which makes five lines, two of them
  // blank. "\xC3" is dropped when a line end follows it, but kept when the next read completes the
  // character. Literals are broken after some hex escapes because a following "b" or "c" would be
  // read as another hex digit.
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
  // The one byte is the "e" of the second feed, which has no line end yet.
  EXPECT_EQ(splitter.partial_bytes(), 1u);
}

TEST(LogLineSplitter, LongLinesKeepTheirStartAndBoundedMemory) {
  LogLineSplitter splitter(1024);
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 160; ++i) {  // 10 MB without a line end
    splitter.feed(chunk);
    // The bound holds after each feed, although a single chunk is 64 times the limit.
    ASSERT_LE(splitter.partial_bytes(), 1024u);
  }
  EXPECT_FALSE(splitter.has_line());
  splitter.feed("tail\nnext\n");
  auto lines = drain(splitter);
  ASSERT_EQ(lines.size(), 2u);
  // The limit does not count the line feed, so this line has 1025 bytes. "tail" is lost, but the
  // line feed behind it still ends the long line.
  EXPECT_EQ(lines[0], std::string(1024, 'x') + "\n");
  EXPECT_EQ(lines[1], "next\n");
  // One line counts once, however many feeds ran past the limit.
  EXPECT_EQ(splitter.truncated_lines(), 1u);
}

TEST(LogLineSplitter, CutLongLineEndsOnAWholeCharacter) {
  // Keeping the fifth byte would leave half a character, so the line is cut to four bytes and one
  // byte of the limit stays unused.
  LogLineSplitter splitter(5);
  splitter.feed("abcdé\n");  // "é" is two bytes: the sixth does not fit
  EXPECT_EQ(drain(splitter), std::vector<std::string>{"abcd\n"});
}

TEST(LogLineSplitter, ResetForgetsTheHeldLine) {
  LogLineSplitter splitter;
  splitter.feed("half a li");
  splitter.feed("x\r");
  // Has to drop both the finished line that was not taken and the memory of its CR. Otherwise the
  // next line feed would be swallowed as the second half of a CR LF, and the first "\n" expected
  // below would be missing.
  splitter.reset();
  splitter.feed("\nnew\n");
  EXPECT_EQ(drain(splitter), (std::vector<std::string>{"\n", "new\n"}));
}

TEST(LogLineSplitter, LinesCarryTheMarksTheyHoldAndSkippingDropsOnlyUnmarkedOnes) {
  // Random logs cut into random reads: with a scanner, the lines are those of a plain splitter
  // given the whole log at once, each with the marks a scan of the line finds; passing over
  // unmarked lines before each line hands out every marked line still, in order, and only lines
  // of the log.
  const MarkScanner scanner({"<Quantum Drive Arrived", "route to ", "caf\xC3\xA9 noir"});
  // The marks are broken into fragments so that they arise by chance and across reads. "\xff" may
  // fall inside one: "route ", "\xff", "to " holds a mark only once the invalid byte is dropped.
  const std::vector<std::string> pieces = {"<Quantum Drive ",
                                           "Arrived",
                                           "route ",
                                           "to ",
                                           "caf\xC3\xA9",
                                           " noir",
                                           "x",
                                           "  ",
                                           "\n",
                                           "\r\n",
                                           "\r",
                                           "\n",
                                           "\xC3",
                                           "\xA9",
                                           "\xff",
                                           "route to "};
  std::mt19937 random(3);
  for (int round = 0; round < 2000; ++round) {
    // With 24 bytes, the 22-byte first mark fits only if it starts within the first three bytes of
    // a line, so marks often get cut off. These rounds have even numbers and are therefore among
    // those without skipping.
    const std::size_t max_line_bytes = round % 4 == 0 ? 24 : DEFAULT_MAX_LINE_BYTES;
    const bool skip = round % 2 == 1;
    std::string log;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) log += pieces[random() % pieces.size()];

    // Has no scanner and gets the log in one read; its lines are the reference for the other
    // splitter.
    LogLineSplitter plain(max_line_bytes);
    plain.feed(log);
    std::vector<std::string> expected = drain(plain);

    LogLineSplitter splitter(max_line_bytes, &scanner);
    std::vector<std::string> got;
    std::size_t at = 0;
    while (at < log.size()) {
      // Between 1 and 40 bytes, capped by what is left, so `at` moves on in each pass and the loop
      // ends.
      const std::size_t size = std::min<std::size_t>(log.size() - at, 1 + random() % 40);
      // Bytes can enter through feed() or be written straight into the space room() returns; both
      // ways are mixed at random and must give the same lines.
      if (random() % 2) {
        splitter.feed(std::string_view(log).substr(at, size));
      } else {
        // Room for more than is read, as a read that ends early leaves it.
        std::memcpy(splitter.room(size + 16), log.data() + at, size);
        splitter.commit(size);
      }
      at += size;
      for (;;) {
        if (skip) splitter.skip_unmarked_lines();
        auto line = splitter.next_line();
        if (!line) break;
        // The marks must fit the line as handed out, after invalid bytes were dropped and its
        // length was cut.
        ASSERT_EQ(line->marks, scanner.scan(line->text())) << line->text();
        got.emplace_back(line->text());
      }
    }
    if (!skip) {
      ASSERT_EQ(got, expected) << log;
      continue;
    }
    // Every marked line, in order, and between them only lines of the log.
    std::size_t next = 0;
    // Walks both lists together. If the log has a, M, b and only M was returned, the loop passes a
    // after checking that it has no marks and then matches M; b is left for the check after the
    // loop.
    for (const auto& line : got) {
      while (next < expected.size() && expected[next] != line) {
        ASSERT_EQ(scanner.scan(expected[next]), 0u) << "marked line skipped: " << expected[next];
        ++next;
      }
      ASSERT_LT(next, expected.size()) << "not a line of the log: " << line;
      ++next;
    }
    // Lines behind the last one returned were skipped too, so they must be unmarked as well.
    for (; next < expected.size(); ++next) ASSERT_EQ(scanner.scan(expected[next]), 0u);
  }
}

TEST(LogLineSplitter, SkippingPassesOverWholeReadsOfUnmarkedLines) {
  const MarkScanner scanner({"<Quantum Drive Arrived"});
  LogLineSplitter splitter(DEFAULT_MAX_LINE_BYTES, &scanner);
  splitter.feed("noise\r\nmore noise\r\n<Quantum Drive Arrived\r\nafter\r\ncut\r");
  splitter.skip_unmarked_lines();
  auto line = splitter.next_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), "<Quantum Drive Arrived\n");
  EXPECT_EQ(line->marks, 1u);
  // Passes over "after" and "cut", which is already complete through its CR alone.
  splitter.skip_unmarked_lines();
  EXPECT_FALSE(splitter.next_line());
  // The CR that ended the last read still swallows the LF that starts the next one.
  splitter.feed("\nlast\n");
  EXPECT_EQ(drain(splitter), std::vector<std::string>{"last\n"});
}

// Lines are cut at their line ends, so a mark with a line feed in its middle could never be found
// in one. The constructor refuses such a scanner at once.
TEST(LogLineSplitter, RefusesMarksThatHoldALineEnd) {
  const MarkScanner scanner({"two\nlines"});
  EXPECT_THROW(LogLineSplitter(DEFAULT_MAX_LINE_BYTES, &scanner), std::invalid_argument);
}

}  // namespace
}  // namespace quorix
