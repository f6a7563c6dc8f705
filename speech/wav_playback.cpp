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

std::optional<std::vector<std::string>> linux_playback_argument_vector(
    const PathLookup& find_on_path, const std::filesystem::path& wav_path) {
  if (!find_on_path) return std::nullopt;
  for (std::string_view player : LINUX_WAV_PLAYERS) {
    std::optional<std::string> found = find_on_path(player);
    if (!found || found->empty()) continue;
    std::vector<std::string> argv{*found};
    if (player == "aplay") argv.emplace_back("-q");
    argv.push_back(path_to_utf8(wav_path));
    return argv;
  }
  return std::nullopt;
}

}  // namespace quorix::speech
