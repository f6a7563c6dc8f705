/*
 * Searches a text for a word that stands alone, testing the characters on both sides of an
 * occurrence.
 */
#include "voice/wake_word.h"

#include "support/text.h"

namespace quorix::voice {

std::size_t find_whole_word(std::u32string_view text, std::u32string_view word) {
  if (word.empty()) return std::u32string_view::npos;
  // Resumes one character further, so a rejected occurrence cannot hide an overlapping one.
  for (std::size_t pos = text.find(word); pos != std::u32string_view::npos;
       pos = text.find(word, pos + 1)) {
    bool before_ok = pos == 0 || !is_word_char(text[pos - 1]);
    std::size_t end = pos + word.size();
    bool after_ok = end == text.size() || !is_word_char(text[end]);
    if (before_ok && after_ok) return pos;
  }
  return std::u32string_view::npos;
}

}  // namespace quorix::voice
