/*
 * Strips Markdown marks from a text by running a fixed table of patterns over it, each on the
 * result of the one before. Text between paired marks is kept.
 */
#include "speech/markdown.h"

#include <array>
#include <utility>

#include "support/regex.h"
#include "support/regex_classes.h"
#include "support/text.h"

namespace quorix::speech {
namespace {

struct Replacement {
  Regex pattern;
  std::string_view with;
};

// Headings and bullets come before the last pattern because they also take the blanks after the
// mark: "## Titre" gives "Titre", whereas removing only the "#" signs would leave " Titre".
std::array<Replacement, 8> make_replacements() {
  const std::string blank = regex_class(REGEX_BLANK_CHARS);
  const std::string word = regex_class(REGEX_WORD_CHARS);
  const Regex::Options lines{.multiline = true};
  // (*LF): "^" follows line feeds only, whatever the library's default newline is.
  return {{
      {Regex("`+"), ""},
      {Regex("(*LF)^#{1,6}" + blank + "*", lines), ""},
      {Regex("(*LF)^[ \\t]*[-*+]" + blank + "+", lines), ""},
      {Regex("\\*\\*([^\\n]+?)\\*\\*"), "$1"},
      {Regex("__([^\\n]+?)__"), "$1"},
      {Regex("(?<!" + word + ")\\*([^\\n]+?)\\*(?!" + word + ")"), "$1"},
      {Regex("(?<!" + word + ")_([^\\n]+?)_(?!" + word + ")"), "$1"},
      {Regex("[*_#`]"), ""},
  }};
}

const std::array<Replacement, 8>& replacements() {
  // The patterns are compiled once, at the first call, and shared by later ones.
  static const std::array<Replacement, 8> table = make_replacements();
  return table;
}

}  // namespace

std::string strip_markdown_for_speech(std::string_view text) {
  if (text.empty()) return std::string();
  // The patterns need well-formed UTF-8.
  std::string result = is_valid_utf8(text) ? std::string(text) : u32_to_utf8(utf8_to_u32(text));
  for (const Replacement& r : replacements()) result = r.pattern.replace_all(result, r.with);
  return result;
}

}  // namespace quorix::speech
