/*
 * Builds the command line that plays a WAV file through PowerShell. The path becomes UTF-8 text,
 * has its quotes doubled, is set into a one-line script, and that script is then encoded into a
 * single argument. Escaping has to come before encoding, because PowerShell parses the decoded
 * script and sees the quotes there.
 */
#include "platform/windows/powershell_script.h"

#include <cstdint>

#include "support/base64.h"
#include "support/path_text.h"
#include "support/text.h"

namespace quorix::windows {

std::string ps_escape(std::optional<std::string_view> value) {
  if (!value) return std::string();
  std::string_view text = *value;
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0x27) {
      out += "''";
      continue;
    }
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last >= 0x98 && last <= 0x9B) {
        std::string_view quote = text.substr(i, 3);
        out += quote;
        out += quote;
        // Steps over the two bytes already copied with the quote; the loop's own increment passes
        // the E2.
        i += 2;
        continue;
      }
    }
    // An E2 that begins another character, or is cut off by the end of the text, also lands here
    // and is copied once.
    out += text[i];
  }
  return out;
}

std::string powershell_encoded_command(std::string_view script) {
  std::string utf16;
  // Appends one UTF-16 unit low byte first, whatever the machine's own byte order.
  auto unit = [&utf16](std::uint32_t u) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>((u >> 8) & 0xFF);
  };
  for (char32_t c : utf8_to_u32(script)) {
    if (c >= 0x10000) {
      // Beyond U+FFFF a character takes a surrogate pair: U+1F600 leaves v = 0xF600, giving 0xD83D
      // and then 0xDE00.
      const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<std::uint32_t>(c));
    }
  }
  return base64_encode(utf16);
}

std::string windows_playback_script(const std::filesystem::path& wav_path) {
  return "(New-Object Media.SoundPlayer '" + ps_escape(path_to_utf8(wav_path)) + "').PlaySync();";
}

std::vector<std::string> windows_playback_argument_vector(const std::filesystem::path& powershell,
                                                          const std::filesystem::path& wav_path) {
  return {path_to_utf8(powershell), "-NoProfile", "-NonInteractive", "-EncodedCommand",
          powershell_encoded_command(windows_playback_script(wav_path))};
}

}  // namespace quorix::windows
