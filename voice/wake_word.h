#pragma once
// Finding the assistant's name in a recognised text.
#include <cstddef>
#include <string_view>

namespace quorix::voice {

// The first occurrence of `word` in `text` that is neither preceded nor followed by a word
// character, or npos (also for an empty word).
std::size_t find_whole_word(std::u32string_view text, std::u32string_view word);

}  // namespace quorix::voice
