#pragma once
// PowerShell scripts handed to powershell.exe without a shell in between: outside text (a path)
// goes into a single-quoted string, escaped, and the whole script is passed encoded, so that no
// character of it can end an argument or start another command.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::windows {

// Makes a text safe inside a single-quoted PowerShell string: every character that PowerShell
// takes for a single quote (U+0027, U+2018, U+2019, U+201A, U+201B) is doubled; all other bytes
// are kept as they are. Nothing gives empty text.
std::string ps_escape(std::optional<std::string_view> value);

// The script as "-EncodedCommand" wants it: UTF-16LE, then standard Base64 (with padding).
// Invalid UTF-8 bytes become U+FFFD.
std::string powershell_encoded_command(std::string_view script);

// "(New-Object Media.SoundPlayer '{path}').PlaySync();" with the path escaped.
std::string windows_playback_script(const std::filesystem::path& wav_path);
// {powershell} "-NoProfile" "-NonInteractive" "-EncodedCommand" {script as UTF-16LE Base64}.
std::vector<std::string> windows_playback_argument_vector(const std::filesystem::path& powershell,
                                                          const std::filesystem::path& wav_path);

}  // namespace quorix::windows
