#pragma once
// Playing one WAV file in a child process that an interruption can kill.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::speech {

inline constexpr double PLAYBACK_MIN_LIMIT_S = 30.0;
inline constexpr double PLAYBACK_MAX_LIMIT_S = 600.0;

// The time a playback may take: words of the text (at least 1) / 2 + 20 s, kept within 30 to
// 600 s.
double playback_time_limit_s(std::string_view text);

// Windows: "(New-Object Media.SoundPlayer '{path}').PlaySync();" with the path escaped.
std::string windows_playback_script(const std::filesystem::path& wav_path);
// "powershell" "-NoProfile" "-NonInteractive" "-EncodedCommand" {script as UTF-16LE Base64}.
std::vector<std::string> windows_playback_argument_vector(const std::filesystem::path& wav_path);

// Linux players, in order of preference.
inline constexpr std::string_view LINUX_WAV_PLAYERS[] = {"paplay", "pw-play", "aplay"};
inline constexpr std::string_view PLAYER_ERROR_NOT_FOUND =
    "Aucun lecteur audio trouvé (paplay, pw-play ou aplay).";

// Finds a program by name in the directories of PATH: its full path, or nothing.
using PathLookup = std::function<std::optional<std::string>(std::string_view program)>;

// The first of LINUX_WAV_PLAYERS that `find_on_path` finds, with its arguments for the file:
// paplay and pw-play take the file alone, aplay gets "-q" before it. Nothing when none is found.
std::optional<std::vector<std::string>> linux_playback_argument_vector(
    const PathLookup& find_on_path, const std::filesystem::path& wav_path);

}  // namespace quorix::speech
