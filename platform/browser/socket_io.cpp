// The parts of the socket layer that need nothing of the system beyond its own calls.
#include "platform/browser/socket_io.h"

#include <chrono>

namespace quorix::browser {

void Connection::finish(double timeout_s, std::size_t max_bytes) {
  shutdown_send();
  char buffer[4096];
  std::size_t drained = 0;
  // One deadline covers the whole drain: each receive() gets only the time left, so a peer that
  // trickles bytes can't extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (drained < max_bytes) {
    const double left_s =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left_s <= 0.0) break;
    const long got = receive(buffer, sizeof buffer, left_s);
    // End of stream, failure and time-out all end the drain alike.
    if (got <= 0) break;
    drained += static_cast<std::size_t>(got);
  }
}

std::string random_hex(std::size_t count) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (const char c : random_bytes(count)) {
    // Through unsigned char, since a negative char would index before HEX. Byte 0xA7 gives "a7".
    const auto byte = static_cast<unsigned char>(c);
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
  }
  return out;
}

}  // namespace quorix::browser
