#pragma once
// Unicode text helpers. Texts travel as UTF-8 std::string; comparisons that count characters
// work on code points (std::u32string).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

// Decodes UTF-8; each invalid byte becomes U+FFFD.
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
// `text` with every invalid byte removed.
std::string drop_invalid_utf8(std::string_view text);

// A blank: the white-space characters of Unicode (tab, line feed, form feed, carriage return,
// the information separators, space, NEL, no-break space and the other space separators, line
// and paragraph separators).
bool is_blank(char32_t c);
// A word character: a Unicode letter, a digit (any numeric character) or "_".
bool is_word_char(char32_t c);

// Unicode lower-case mapping, code point by code point.
char32_t lower_char(char32_t c);
std::u32string to_lower(std::u32string_view text);
std::string to_lower(std::string_view text);

// Trims blanks at both ends.
std::u32string trim(std::u32string_view text);
std::string trim(std::string_view text);

// to_lower(trim(text)).
std::string lower_trim(std::string_view text);

// "« {text} »": a name or a phrase quoted in a French text, spaces inside the guillemets.
std::string in_guillemets(std::string_view text);

// Length in code points.
std::size_t length_cp(std::string_view text);

// Runs of non-blank characters.
std::vector<std::u32string> split_words(std::u32string_view text);

// Every run of blanks replaced by one space, then trimmed.
std::u32string collapse_blanks(std::u32string_view text);

// Every occurrence of `from` replaced by `to` (code-point-wise).
std::u32string replace_char(std::u32string_view text, char32_t from, std::u32string_view to);

}  // namespace quorix
