#include "speech/wav_playback.h"

#include <algorithm>

#include "speech/powershell.h"
#include "support/path_text.h"
#include "support/text.h"

namespace quorix::speech {

double playback_time_limit_s(std::string_view text) {
  const std::size_t words = std::max<std::size_t>(1, split_words(utf8_to_u32(text)).size());
  const double limit = static_cast<double>(words) / 2.0 + 20.0;
  return std::clamp(limit, PLAYBACK_MIN_LIMIT_S, PLAYBACK_MAX_LIMIT_S);
}

std::string windows_playback_script(const std::filesystem::path& wav_path) {
  const std::string path = path_to_utf8(wav_path);
  return "(New-Object Media.SoundPlayer '" + ps_escape(path) + "').PlaySync();";
}

std::vector<std::string> windows_playback_argument_vector(const std::filesystem::path& wav_path) {
  return {"powershell", "-NoProfile", "-NonInteractive", "-EncodedCommand",
          powershell_encoded_command(windows_playback_script(wav_path))};
}

}  // namespace quorix::speech
