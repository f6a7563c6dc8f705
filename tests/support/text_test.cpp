/*
 * Checks the Unicode text helpers: case, trimming, character classes, UTF-8 decoding and the
 * splitting of words.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace quorix {
namespace {

TEST(Text, LowerCaseAndTrimFollowUnicode) {
  EXPECT_EQ(to_lower("ÉCOUTE Ça"), "écoute ça");
  // The no-break space U+00A0 and the ideographic space U+3000 are trimmed like ASCII blanks.
  EXPECT_EQ(trim("\u00a0\t scanner \u3000\n"), "scanner");
  EXPECT_EQ(lower_trim("  Train D'Atterrissage "), "train d'atterrissage");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \t "), "");
}

TEST(Text, CharacterClasses) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\u00a0', U'\u2003', U'\u3000', U'\u0085'})
    EXPECT_TRUE(is_blank(c)) << static_cast<int>(c);
  // Letters and digits of other scripts count too: U+0663 is an Arabic-Indic digit.
  for (char32_t c : {U'a', U'_', U'é', U'9', U'\u0663', U'Ω'})
    EXPECT_TRUE(is_word_char(c)) << static_cast<int>(c);
  for (char32_t c : {U'.', U'\'', U'-', U' ', U'\u2019', U'«'})
    EXPECT_FALSE(is_word_char(c)) << static_cast<int>(c);
}

TEST(Text, Utf8DecodingIsTotal) {
  // Counts code points, not bytes: 2 + 4 + 1 = 7 bytes give 3.
  EXPECT_EQ(length_cp("é😀a"), 3u);
  // The literal is split because \xFFb would be read as one longer hexadecimal escape.
  EXPECT_EQ(utf8_to_u32("a\xFF"
                        "b"),
            U"a\uFFFDb");
  // C3 announces a second byte, but b is not one: C3 alone is dropped and b stays.
  EXPECT_EQ(drop_invalid_utf8("a\xFF\xC3"
                              "b\xC3\xA9"),
            "abé");
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_TRUE(is_valid_utf8("ça"));
  EXPECT_EQ(u32_to_utf8(U"😀é"), "😀é");
}

TEST(Text, WordsAndBlanks) {
  EXPECT_EQ(split_words(U"  le   scanner\t"), (std::vector<std::u32string>{U"le", U"scanner"}));
  EXPECT_EQ(collapse_blanks(U"  ouvre \t le  scanner "), U"ouvre le scanner");
  EXPECT_EQ(replace_char(U"d'a'", U'\'', U" "), U"d a ");
  EXPECT_EQ(replace_char(U"d'a'", U'\'', U""), U"da");
}

}  // namespace
}  // namespace quorix
