#pragma once
// Building PowerShell command lines without a shell in between.
#include <optional>
#include <string>
#include <string_view>

#include "support/base64.h"

namespace quorix::speech {

// Makes a text safe inside a single-quoted PowerShell string: every character that PowerShell
// takes for a single quote (U+0027, U+2018, U+2019, U+201A, U+201B) is doubled; all other bytes
// are kept as they are. Nothing gives empty text.
std::string ps_escape(std::optional<std::string_view> value);

// The script as "-EncodedCommand" wants it: UTF-16LE, then standard Base64 (with padding).
// Invalid UTF-8 bytes become U+FFFD.
std::string powershell_encoded_command(std::string_view script);

}  // namespace quorix::speech
