#pragma once
// Character classes for patterns of support/regex.h that must agree exactly with the character
// tests of support/text.h (PCRE2's own \s and \w differ from them at the edges).
#include <string>
#include <string_view>

namespace quorix {

// The inside of a class holding exactly the characters of is_blank().
inline constexpr std::string_view REGEX_BLANK_CHARS =
    "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    "\\x{202f}\\x{205f}\\x{3000}";

// The inside of a class holding exactly the characters of is_word_char(): letters, numeric
// characters and "_".
inline constexpr std::string_view REGEX_WORD_CHARS = "\\p{L}\\p{N}_";

// "[...]" and "[^...]" around one of the above.
inline std::string regex_class(std::string_view chars) {
  return "[" + std::string(chars) + "]";
}
inline std::string regex_negated_class(std::string_view chars) {
  return "[^" + std::string(chars) + "]";
}

}  // namespace quorix
