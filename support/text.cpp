/*
 * Converts text between UTF-8 and code points and classifies, lowers, trims and splits it, with
 * utf8proc supplying decoding, encoding, categories and case mapping. The UTF-8 readers share one
 * loop: bytes below 0x80 are taken as they are, and others go through decode_one, whose 0 marks a
 * bad byte that the reader replaces, rejects or drops. The UTF-8 overloads of to_lower and trim
 * decode, work on code points and encode again, so a bad byte leaves them as U+FFFD.
 */
#include "support/text.h"

#include <utf8proc.h>

namespace quorix {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of the UTF-8 sequence starting at text[i] and its code point, or 0 when invalid.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& out) {
  utf8proc_int32_t cp = 0;
  // The remaining length is passed so that a sequence cut off by the end of the text is an error,
  // not a read past it.
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (n <= 0) return 0;
  out = static_cast<char32_t>(cp);
  return static_cast<std::size_t>(n);
}

}  // namespace

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t n = decode_one(text, i, cp);
    if (n == 0) {
      out.push_back(REPLACEMENT);
      // One byte only, since a good sequence may start right after the bad byte: E2 82 41 gives
      // U+FFFD, U+FFFD, 'A'.
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  utf8proc_uint8_t buffer[4];
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Surrogates (D800 to DFFF) and values above 10FFFF have no UTF-8 form. Swapping them first
    // keeps the output well-formed and n between 2 and 4, within the buffer.
    if (!utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(c))) c = REPLACEMENT;
    utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t n = decode_one(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string drop_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    char32_t cp = 0;
    std::size_t n = decode_one(text, i, cp);
    if (n == 0) {
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_blank(char32_t c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
  if (c < 0x85) return false;
  // U+200B, the zero-width space, falls just past the 2000 to 200A range and does not count as
  // blank.
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  // Combining marks are not in the list: a precomposed "é" is one word character, but "e" followed
  // by U+0301 is a word character and then a non-word one.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

char32_t lower_char(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

std::u32string to_lower(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) c = lower_char(c);
  return out;
}

std::string to_lower(std::string_view text) {
  return u32_to_utf8(to_lower(utf8_to_u32(text)));
}

std::u32string trim(std::u32string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return std::u32string(text.substr(begin, end - begin));
}

std::string trim(std::string_view text) {
  // The view points into the decoded temporary, which lives until the end of the full expression;
  // the inner trim returns a copy of its own.
  return u32_to_utf8(trim(std::u32string_view(utf8_to_u32(text))));
}

std::string lower_trim(std::string_view text) {
  return u32_to_utf8(to_lower(trim(std::u32string_view(utf8_to_u32(text)))));
}

std::string in_guillemets(std::string_view text) {
  return "« " + std::string(text) + " »";
}

std::size_t length_cp(std::string_view text) {
  // An "é" stored in two bytes counts as 1, and so does each invalid byte.
  return utf8_to_u32(text).size();
}

std::vector<std::u32string> split_words(std::u32string_view text) {
  std::vector<std::u32string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::u32string collapse_blanks(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  bool in_blank = false;
  for (char32_t c : text) {
    if (is_blank(c)) {
      in_blank = true;
      continue;
    }
    // The space is written only once a non-blank follows, so blanks at either end vanish: "  a \t
    // b " gives "a b".
    if (in_blank && !out.empty()) out.push_back(U' ');
    in_blank = false;
    out.push_back(c);
  }
  return out;
}

std::u32string replace_char(std::u32string_view text, char32_t from, std::u32string_view to) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c == from)
      out.append(to);
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace quorix
