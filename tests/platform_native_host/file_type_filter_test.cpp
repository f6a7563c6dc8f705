/*
 * Checks the parsing of a file type text into a display name and glob patterns, and the rewriting
 * of a glob so that each letter matches in both cases. Texts go through parse_file_type, whose
 * optional result is empty when no pattern is found. Globs that already hold a bracket class are
 * passed straight to case_insensitive_glob.
 */
#include "platform/native_host/file_type_filter.h"

#include <gtest/gtest.h>

namespace quorix::test {
namespace {

TEST(FileTypeFilterTest, ReadsTheNameAndThePatterns) {
  struct Case {
    const char* text;
    const char* name;
    std::vector<std::string> patterns;
  };
  // "*.*" becomes a bare "*", which also matches names without a dot.
  const std::vector<Case> cases = {
      {"Archives ZIP (*.zip)", "Archives ZIP (*.zip)", {"*.[zZ][iI][pP]"}},
      {"  Images (*.png;*.JPG) ", "Images (*.png;*.JPG)", {"*.[pP][nN][gG]", "*.[jJ][pP][gG]"}},
      {"Profils (*.json, *.bak)",
       "Profils (*.json, *.bak)",
       {"*.[jJ][sS][oO][nN]", "*.[bB][aA][kK]"}},
      {"Tous les fichiers (*.*)", "Tous les fichiers (*.*)", {"*"}},
      {"*.wav", "*.wav", {"*.[wW][aA][vV]"}},
      {"Modèle (model_2.0-*)", "Modèle (model_2.0-*)", {"[mM][oO][dD][eE][lL]_2.0-*"}},
  };
  for (const Case& c : cases) {
    auto filter = parse_file_type(c.text);
    ASSERT_TRUE(filter) << c.text;
    EXPECT_EQ(filter->name, c.name);
    EXPECT_EQ(filter->patterns, c.patterns) << c.text;
  }
}

TEST(FileTypeFilterTest, TextsWithoutPatternsGiveNoFilter) {
  for (const char* text : {"", "   ", "Archives", "Archives ()", "Archives ( ; )"}) {
    EXPECT_FALSE(parse_file_type(text)) << text;
  }
}

TEST(FileTypeFilterTest, CharacterClassesAreKeptAsWritten) {
  EXPECT_EQ(case_insensitive_glob("*.[ch]"), "*.[ch]");
  EXPECT_EQ(case_insensitive_glob("a?[xy]b"), "[aA]?[xy][bB]");
}

}  // namespace
}  // namespace quorix::test
