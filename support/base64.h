#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding): the WebSocket handshake's keys, the
// encoded commands of PowerShell.
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

std::string base64_encode(std::string_view bytes);
// The bytes of a padded Base64 text; nothing when it is not one (wrong length, a character
// outside the alphabet, padding anywhere but at the end, stray bits in the last character).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quorix
