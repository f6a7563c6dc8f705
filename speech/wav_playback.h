#pragma once
// Playing one WAV file in a child process that an interruption can kill.
#include <string_view>

namespace quorix::speech {

inline constexpr double PLAYBACK_MIN_LIMIT_S = 30.0;
inline constexpr double PLAYBACK_MAX_LIMIT_S = 600.0;

// The time a playback may take: words of the text (at least 1) / 2 + 20 s, kept within 30 to
// 600 s.
double playback_time_limit_s(std::string_view text);

}  // namespace quorix::speech
