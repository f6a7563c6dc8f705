// What the server tool's progress drawing looks like once its cursor moves and erasures are
// applied, and the lines the panel gets from it.
#include "assistant/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/pull_progress.h"

namespace quorix::assistant {
namespace {

std::vector<std::string> screen_lines(const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  TerminalScreen screen([&](const std::string& line) { lines.push_back(line); });
  for (const std::string& piece : pieces) screen.feed(piece);
  screen.finish();
  return lines;
}

// Every way of cutting the bytes gives the same lines: the tool writes each piece of a redraw
// on its own, and a pipe may cut anywhere (inside a character or a sequence too).
std::vector<std::string> cut_everywhere(const std::string& bytes) {
  const std::vector<std::string> whole = screen_lines({bytes});
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    EXPECT_EQ(screen_lines({bytes.substr(0, cut), bytes.substr(cut)}), whole) << "cut " << cut;
  }
  return whole;
}

const std::string HIDE = "\x1b[?25l";
const std::string SHOW = "\x1b[?25h";
const std::string CLEAR = "\x1b[2K\x1b[1G";
const std::string UP = "\x1b[A";

// The drawing of the tool's older releases: the cursor hidden, the lines of the last redraw
// erased from the bottom up, the new ones drawn, the cursor shown.
TEST(TerminalScreen, RedrawsOfTheOlderProgressWriter) {
  const std::string bar10 = "pulling 8eeb52dfb3bb...  10% ▕██              ▏ 205 MB/2.0 GB";
  const std::string bar100 = "pulling 8eeb52dfb3bb... 100% ▕████████████████▏ 2.0 GB";
  const std::string bytes = HIDE + "pulling manifest ⠋" + SHOW + HIDE + CLEAR +
                            "pulling manifest ⠙" + SHOW + HIDE + CLEAR + "pulling manifest \n" +
                            bar10 + SHOW + HIDE + CLEAR + UP + CLEAR + "pulling manifest \n" +
                            bar10 + SHOW + HIDE + CLEAR + UP + CLEAR + "pulling manifest \n" +
                            bar100 + "\nsuccess " + SHOW + "\n";
  EXPECT_EQ(cut_everywhere(bytes),
            (std::vector<std::string>{"pulling manifest ⠋", "pulling manifest ⠙",
                                      "pulling manifest ", bar10, bar100, "success "}));
}

// The newer releases: a synchronised update, the cursor moved up over the last redraw, each
// line drawn over the old one and the rest of it erased.
TEST(TerminalScreen, RedrawsOfTheNewerProgressWriter) {
  const std::string begin = "\x1b[?2026h";
  const std::string end = "\x1b[?2026l";
  const std::string bytes =
      HIDE + begin + "\x1b[1Gpulling manifest ⠋\x1b[K" + end + begin +
      "\x1b[1Gpulling manifest \x1b[K\npulling 8eeb52dfb3bb:  42% ▕██████   ▏ 840 MB/2.0 GB  "
      "48 MB/s 24s\x1b[K" +
      end + begin + UP + "\x1b[1Gpulling manifest \x1b[K\npulling 8eeb52dfb3bb: 100% ▕█████████▏ " +
      "2.0 GB\x1b[K\nsuccess \x1b[K" + end + SHOW;
  EXPECT_EQ(
      cut_everywhere(bytes),
      (std::vector<std::string>{"pulling manifest ⠋", "pulling manifest ",
                                "pulling 8eeb52dfb3bb:  42% ▕██████   ▏ 840 MB/2.0 GB  48 MB/s 24s",
                                "pulling 8eeb52dfb3bb: 100% ▕█████████▏ 2.0 GB", "success "}));
}

TEST(TerminalScreen, PlainLinesCarriageReturnsAndBadBytes) {
  EXPECT_EQ(screen_lines({"a\r\nb 10%\rb 99%\n\n\x1b]0;titre\x07"
                          "caf\xe9\n",
                          "\x1b[31mrouge\x1b[0m"}),
            (std::vector<std::string>{"a", "b 10%", "b 99%", "caf\xEF\xBF\xBD", "rouge"}));
  // A line longer than the screen keeps its start; a flood of lines keeps the memory bounded.
  std::vector<std::string> lines = screen_lines({std::string(5000, 'x') + "\n"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), TerminalScreen::MAX_COLUMNS);
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "ligne " + std::to_string(i) + "\n";
  EXPECT_EQ(screen_lines({many}).size(), 1000u);
}

TEST(PullProgress, BarsBecomeATextWithTheirPercentage) {
  struct Case {
    std::string line;
    std::string text;
    std::optional<int> percent;
  };
  const std::vector<Case> cases = {
      {"pulling manifest ⠙", "pulling manifest", std::nullopt},
      {"pulling dde5aa3fc5ff...   0% ▕                ▏    0 B/2.0 GB",
       "pulling dde5aa3fc5ff : 0 % (0 B/2.0 GB)", 0},
      {"pulling dde5aa3fc5ff...  45% ▕███████         ▏ 900 MB/2.0 GB   20 MB/s   1m3s",
       "pulling dde5aa3fc5ff : 45 % (900 MB/2.0 GB)", 45},
      {"pulling 8eeb52dfb3bb: 100% ▕██████████████████▏ 2.0 GB",
       "pulling 8eeb52dfb3bb : 100 % (2.0 GB)", 100},
      {"pulling 8eeb52dfb3bb...  42% ", "pulling 8eeb52dfb3bb : 42 %", 42},
      {"verifying sha256 digest ", "verifying sha256 digest", std::nullopt},
      {"Error: pull model manifest: file does not exist",
       "Error: pull model manifest: file does not exist", std::nullopt},
      {"   ", "", std::nullopt},
      {"quota 150% atteint", "quota 150% atteint", std::nullopt},
  };
  for (const Case& c : cases) {
    const PullProgress progress = pull_progress_of(c.line);
    EXPECT_EQ(progress.text, c.text) << c.line;
    EXPECT_EQ(progress.percent, c.percent) << c.line;
  }
  // A new rate or a new spinner frame tells nothing new.
  EXPECT_EQ(pull_progress_of("pulling a...  45% ▕██▏ 900 MB/2.0 GB 20 MB/s").key,
            pull_progress_of("pulling a...  45% ▕██▏ 901 MB/2.0 GB 19 MB/s").key);
  EXPECT_EQ(pull_progress_of("pulling manifest ⠋").key, pull_progress_of("pulling manifest ⠙").key);
  EXPECT_NE(pull_progress_of("pulling a...  45%").key, pull_progress_of("pulling a...  46%").key);
}

}  // namespace
}  // namespace quorix::assistant
