#include "game_log_watcher/text_views.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/text.h"

namespace quorix {
namespace {

TEST(TextViews, TrimViewAgreesWithTrimOnUtf8) {
  // Blanks of every width (ASCII, NEL, no-break space, the ideographic space, the information
  // separators) and non-blanks of every width at both ends.
  const std::vector<std::string> pieces = {
      " ",        "\t",       "\n",           "\x1C",
      "\xC2\x85", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8",
      "x",        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x9A\x80"};
  std::mt19937 random(3);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    ASSERT_EQ(std::string(trim_view(text)), trim(text)) << text;
  }
}

TEST(TextViews, TrimViewKeepsInvalidBytes) {
  // Bytes that do not form characters are never blanks, whatever they would decode to.
  const std::string cases[] = {"\xC2",     " \x80 ",        "\xE0\x80\xA0",
                               "\xC0\xA0", "\xED\xA0\x80 ", "\xF4\x90\x80\x80"};
  const std::string expected[] = {"\xC2",     "\x80",         "\xE0\x80\xA0",
                                  "\xC0\xA0", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(std::string(trim_view(cases[i])), expected[i]) << i;
  }
}

}  // namespace
}  // namespace quorix
