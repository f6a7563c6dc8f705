#pragma once
// SHA-1 digests, for the one place a peer asks for them: the WebSocket handshake's answer key.
// SHA-1 is no longer safe against collisions; nothing here relies on it for secrecy.
#include <array>
#include <cstdint>
#include <string_view>

namespace quorix::browser {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1(std::string_view bytes);

}  // namespace quorix::browser
