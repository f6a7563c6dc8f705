/*
 * Plays the browser's end of a WebSocket connection by hand, without checking what the server
 * answers. The constructor sends the upgrade request and cuts the answer's head off the socket's
 * buffer, so that the buffer starts at the first server frame. Frames are then parsed from that
 * same buffer and erased once whole, while bytes of an incomplete frame stay for the next read.
 * Code that takes bytes from the buffer directly must therefore stop at a frame boundary.
 */
#include "tests/platform_browser/ws_test_client.h"

#include <chrono>

namespace quorix::test {

namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A line without a colon is returned whole, in lower case.
std::string header_name(const std::string& line) {
  return ascii_lower(line.substr(0, line.find(':')));
}

}  // namespace

// The opcode is not checked, so tests can send unknown ones. A masked final text of 300 bytes
// starts 0x81 0xFE 0x01 0x2C, then come the four key bytes and the payload: 308 bytes in all.
std::string ws_client_frame(std::uint8_t opcode, std::string_view payload, bool masked,
                            bool final) {
  std::string out;
  out += static_cast<char>((final ? 0x80 : 0x00) | opcode);
  const std::uint8_t mask_bit = masked ? 0x80 : 0x00;
  const std::uint64_t length = payload.size();
  if (length < 126) {
    out += static_cast<char>(mask_bit | length);
  } else if (length <= 0xFFFF) {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  } else {
    out += static_cast<char>(mask_bit | 127);
    for (int i = 7; i >= 0; --i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  const char key[4] = {'\x37', '\xfa', '\x21', '\x3d'};
  if (masked) out.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // The key repeats every four bytes, and a second XOR with it restores the payload: 'p' (0x70)
    // goes out as 0x47 when it comes first.
    out += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  }
  return out;
}

// Big-endian: 0x03 0xE8 gives 1000. The casts keep bytes from 0x80 up from turning negative where
// char is signed. The opcode is not looked at.
int WsServerFrame::close_code() const {
  if (payload.size() < 2) return 0;
  return (static_cast<std::uint8_t>(payload[0]) << 8) | static_cast<std::uint8_t>(payload[1]);
}

// When no complete head arrives within 10 seconds, the status stays 0 and the head empty, so a
// test sees the failure through status().
WsTestClient::WsTestClient(int port, const std::string& token, std::vector<std::string> replace)
    : socket_(port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> headers = {
      "Host: " + address,    "Origin: http://" + address, "Upgrade: websocket",
      "Connection: Upgrade", "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: " + key_,
  };
  for (const auto& line : replace) {
    const std::string name = header_name(line);
    // Removing before adding leaves one line per name; if `replace` names a header twice, the last
    // line wins.
    std::erase_if(headers, [&](const std::string& h) { return header_name(h) == name; });
    // A value is expected after a colon and one space. For "Origin:" the colon is at 6, and 8 is
    // not below the size 7, so the header is just dropped.
    const bool has_value = line.find(':') + 2 < line.size();
    if (has_value) headers.push_back(line);
    // key() has to return the key really sent, as the server's accept value is derived from it.
    if (has_value && name == "sec-websocket-key") key_ = line.substr(line.find(':') + 2);
  }
  std::string raw = "GET /api/socket" + (token.empty() ? "" : "?token=" + token) + " HTTP/1.1\r\n";
  for (const auto& h : headers) raw += h + "\r\n";
  raw += "\r\n";
  socket_.send(raw);
  if (!socket_.read_until("\r\n\r\n", 10.0)) return;
  const std::size_t end = socket_.buffer().find("\r\n\r\n");
  head_ = socket_.buffer().substr(0, end);
  const std::size_t space = head_.find(' ');
  if (space != std::string::npos) status_ = std::atoi(head_.c_str() + space + 1);
  // Frames may arrive in the same read as the head; they must stay in the buffer for next_frame().
  socket_.buffer().erase(0, end + 4);
}

// The search starts after the status line, and the first header of that name wins. `name` is
// compared as given, so it must be in lower case.
std::string WsTestClient::header(const std::string& name) const {
  std::size_t start = head_.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = head_.find("\r\n", start);
    const std::string line = head_.substr(start, end == std::string::npos ? end : end - start);
    if (header_name(line) == name) {
      const std::size_t colon = line.find(':');
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
    start = end;
  }
  return {};
}

// The buffer is examined before the clock and the end of the stream, so a whole frame already
// received is returned even with a time-out of 0.
std::optional<WsServerFrame> WsTestClient::next_frame(double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (true) {
    const std::string& b = socket_.buffer();
    if (b.size() >= 2) {
      std::uint64_t length = static_cast<std::uint8_t>(b[1]) & 0x7F;
      std::size_t head = 2;
      if (length == 126 && b.size() >= 4) {
        length = (static_cast<std::uint8_t>(b[2]) << 8) | static_cast<std::uint8_t>(b[3]);
        head = 4;
      } else if (length == 127 && b.size() >= 10) {
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<std::uint8_t>(b[2 + i]);
        head = 10;
      }
      const bool masked = (static_cast<std::uint8_t>(b[1]) & 0x80) != 0;
      // With 126 or 127 in the second byte but too few bytes for the longer length, `head` is
      // still 2 and `length` is only the marker, so more must be read first.
      const bool head_whole = (length < 126 || head > 2);
      if (head_whole && b.size() >= head + (masked ? 4 : 0) + length) {
        WsServerFrame frame;
        frame.first_byte = static_cast<std::uint8_t>(b[0]);
        frame.masked = masked;
        // The key of a masked frame is skipped but not applied; the payload is then returned as it
        // was sent.
        head += masked ? 4 : 0;
        frame.payload = b.substr(head, static_cast<std::size_t>(length));
        socket_.buffer().erase(0, head + static_cast<std::size_t>(length));
        return frame;
      }
    }
    const double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || socket_.at_end()) return std::nullopt;
    socket_.receive(left);
  }
}

// Frames other than text and close are consumed and dropped, and the time-out starts afresh for
// each frame. An empty text frame gives the same result as none.
std::string WsTestClient::next_text(double timeout_s) {
  while (auto frame = next_frame(timeout_s)) {
    if (frame->opcode() == 0x1) return frame->payload;
    if (frame->opcode() == 0x8) break;
  }
  return {};
}

}  // namespace quorix::test
