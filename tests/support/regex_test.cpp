#include "support/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/text.h"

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

TEST(Regex, ViewsMatchLikeCopies) {
  Regex re(R"((?P<a>x+)|(?P<b>y+)(z)?)");
  const std::string subject = "--yyy--";
  auto copy = re.search(subject);
  auto view = re.search_view(subject);
  auto checked = re.search_view(*CheckedUtf8::check(subject));
  ASSERT_TRUE(copy && view && checked);
  for (const auto* m : {&*view, &*checked}) {
    ASSERT_EQ(m->group_count(), copy->group_count());
    for (std::size_t i = 0; i < copy->group_count(); ++i) {
      EXPECT_EQ(m->group(i).has_value(), copy->group(i).has_value()) << i;
      if (copy->group(i)) {
        EXPECT_EQ(std::string(*m->group(i)), *copy->group(i)) << i;
      }
    }
    EXPECT_EQ(m->group("a"), std::nullopt);
    EXPECT_EQ(m->group("b"), "yyy");
    EXPECT_EQ(m->span(1), std::nullopt);
    EXPECT_EQ(m->span(2)->begin, 2u);
  }
  EXPECT_FALSE(re.search_view("--"));
  // More groups than a view holds inline.
  Regex many("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)?(k)");
  auto m = many.search_view("xabcdefghikx");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group_count(), 12u);
  EXPECT_EQ(m->group(9), "i");
  EXPECT_EQ(m->group(10), std::nullopt);
  EXPECT_EQ(m->group(11), "k");
  EXPECT_EQ(m->group(12), std::nullopt);
}

TEST(Regex, AnchoredMatchesOfEveryKindOfPattern) {
  // Patterns anchored by themselves or not, matched at the start and over the whole text, from
  // several threads at once (the anchored forms are made on first use).
  struct Case {
    const char* pattern;
    const char* subject;
    bool prefix;
    bool full;
  };
  const Case cases[] = {
      {"a+", "aab", true, false},       {"a+", "baa", false, false}, {"a+", "aaa", true, true},
      {"^a+", "aab", true, false},      {"a+$", "aa", true, true},   {"b|a+", "aab", true, false},
      {"(?m)^b", "a\nb", false, false},
  };
  for (const auto& c : cases) {
    Regex re(c.pattern);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        if (re.match_prefix(c.subject).has_value() != c.prefix) ++wrong;
        if (re.match_prefix_view(c.subject).has_value() != c.prefix) ++wrong;
        if (re.full_match(c.subject).has_value() != c.full) ++wrong;
        if (re.match_prefix_view(*CheckedUtf8::check(c.subject)).has_value() != c.prefix) ++wrong;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, CheckedTextIsExactlyWhatTheLibraryTakesForUtf8) {
  // Every one- and two-byte text, and three- and four-byte texts around every lead byte, are
  // taken by the check exactly when the library itself takes them.
  Regex any("(?s).*");
  auto agree = [&](const std::string& text) {
    bool checked = CheckedUtf8::check(text).has_value();
    return checked == any.full_match(text).has_value() && checked == is_valid_utf8(text);
  };
  for (int a = 0; a < 256; ++a) {
    ASSERT_TRUE(agree(std::string(1, static_cast<char>(a)))) << a;
    for (int b = 0; b < 256; ++b) {
      std::string two{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(agree(two)) << a << " " << b;
      if (a < 0xE0) continue;
      for (int c : {0x00, 0x7F, 0x80, 0xBF, 0xC0}) {
        std::string three = two + static_cast<char>(c);
        ASSERT_TRUE(agree(three)) << a << " " << b << " " << c;
        if (a >= 0xF0) {
          ASSERT_TRUE(agree(three + '\x80')) << a << " " << b << " " << c;
        }
      }
    }
  }
  // One bad or good non-ASCII byte anywhere in texts of lengths around the sizes read at once
  // (8, 16 and 64 bytes).
  for (std::size_t length = 0; length < 140; ++length) {
    const std::string plain(length, '\x7F');
    ASSERT_TRUE(CheckedUtf8::check(plain)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = plain;
      text[at] = '\x80';
      ASSERT_FALSE(CheckedUtf8::check(text)) << length << " " << at;
      if (at + 1 < length) {
        text[at] = '\xC3';
        text[at + 1] = '\xA9';
        ASSERT_TRUE(CheckedUtf8::check(text)) << length << " " << at;
      }
    }
  }
  // A bad byte anywhere after a good character: the check goes back to reading 64 bytes at once
  // some way after each character, and must not skip the bytes in between.
  for (std::size_t first : {0, 1, 15, 62, 63, 64, 100}) {
    for (std::size_t at = first + 2; at < 300; ++at) {
      std::string text(300, 'a');
      text[first] = '\xC3';
      text[first + 1] = '\xA9';
      text[at] = '\x80';
      ASSERT_FALSE(CheckedUtf8::check(text)) << first << " " << at;
    }
  }
  // Only the bytes of the view count.
  const std::string around = "\xC3" + std::string(70, 'a') + "\xC3";
  EXPECT_TRUE(CheckedUtf8::check(std::string_view(around).substr(1, 70)));
  // After a run of ASCII, in the middle of a word read at once.
  EXPECT_TRUE(CheckedUtf8::check("abcdefghij\xC3\xA9klm"));
  EXPECT_FALSE(CheckedUtf8::check("abcdefghij\xC3klm"));
  // Parts that begin and end between characters.
  auto word = CheckedUtf8::check(
      "a\xC3\xA9"
      "b");
  EXPECT_EQ(word->substr(1, 2)->text(), "\xC3\xA9");
  EXPECT_EQ(word->substr(3)->text(), "b");
  EXPECT_EQ(word->substr(4)->text(), "");
  EXPECT_FALSE(word->substr(2));
  EXPECT_FALSE(word->substr(1, 1));
  EXPECT_FALSE(word->substr(5));
  // A start inside a character finds nothing, as it does unchecked.
  Regex re(".");
  auto text = CheckedUtf8::check("\xC3\xA9");
  EXPECT_TRUE(re.search_view(*text, 0));
  EXPECT_FALSE(re.search_view(*text, 1));
  EXPECT_FALSE(re.search_view("\xC3\xA9", 1));
  EXPECT_FALSE(re.search_view(*text, 3));
}

}  // namespace
}  // namespace quorix
