#include "support/regex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorix {
namespace {

TEST(Regex, NamedGroupsAndUnicodeClasses) {
  Regex re(R"(<(?P<kind>\w+)> dest=(?<dest>[^\s]+))");
  auto m = re.search("x <Départ> dest=OOC_Stanton_1 tail");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("kind"), "Départ");
  EXPECT_EQ(m->group("dest"), "OOC_Stanton_1");
  EXPECT_EQ(m->group(std::string_view("missing")), std::nullopt);
  EXPECT_EQ(m->group(0), "<Départ> dest=OOC_Stanton_1");
}

TEST(Regex, AnchoringAndOptions) {
  Regex word(R"(\bscanner\b)", {.case_insensitive = true});
  EXPECT_TRUE(word.contains("le SCANNER"));
  EXPECT_FALSE(word.contains("scanners"));
  Regex digits(R"(\d+)");
  EXPECT_TRUE(digits.full_match("123"));
  EXPECT_FALSE(digits.full_match("123a"));
  EXPECT_TRUE(digits.match_prefix("12a"));
  EXPECT_FALSE(digits.match_prefix("a12"));
  EXPECT_EQ(Regex(R"(\s+)").replace_all("a  b\t c", " "), "a b c");
  EXPECT_EQ(Regex(R"((\w+)@(\w+))").replace_all("x@y", "$2@$1"), "y@x");
  EXPECT_THROW(Regex("(unclosed"), RegexError);
}

TEST(Regex, InvalidSubjectsDoNotMatchAndSharingIsSafe) {
  Regex re("a");
  EXPECT_FALSE(re.contains("a\xFF"));
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) hits += re.contains("banana") ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), 4000);
}

}  // namespace
}  // namespace quorix
