/*
 * Turns the word count of a text into a time limit: 100 words give 70 s, fewer than 20 give the 30
 * s floor.
 */
#include "speech/wav_playback.h"

#include <algorithm>

#include "support/text.h"

namespace quorix::speech {

double playback_time_limit_s(std::string_view text) {
  const std::size_t words = std::max<std::size_t>(1, split_words(utf8_to_u32(text)).size());
  const double limit = static_cast<double>(words) / 2.0 + 20.0;
  return std::clamp(limit, PLAYBACK_MIN_LIMIT_S, PLAYBACK_MAX_LIMIT_S);
}

}  // namespace quorix::speech
