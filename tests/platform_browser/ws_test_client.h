#pragma once
// A WebSocket client for the loopback host's tests: it asks for the upgrade with the headers
// a test chooses, then sends frames built byte by byte (so that broken ones can be sent) and
// reads the server's frames.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform_browser/http_test_client.h"

namespace quorix::test {

// A client frame: FIN and `opcode` in the first byte (FIN cleared when `final` is false),
// masked with a fixed key unless `masked` is false.
std::string ws_client_frame(std::uint8_t opcode, std::string_view payload, bool masked = true,
                            bool final = true);

struct WsServerFrame {
  std::uint8_t first_byte = 0;  // FIN, reserved bits, opcode
  bool masked = false;
  std::string payload;
  std::uint8_t opcode() const { return first_byte & 0x0F; }
  // The code of a close frame; 0 when it has none.
  int close_code() const;
};

class WsTestClient {
 public:
  // Connects and sends the upgrade request: the usual headers of a browser on this server
  // (Host, Origin, Upgrade, Connection, version 13, a key), `token` in the query unless
  // empty. `replace` lines override the default header of the same name; an entry "Name:"
  // with nothing after it drops that header.
  WsTestClient(int port, const std::string& token, std::vector<std::string> replace = {});

  int status() const { return status_; }
  const std::string& head() const { return head_; }
  const std::string& key() const { return key_; }
  // A header of the answer's head (lower-case name), "" when absent.
  std::string header(const std::string& name) const;

  void send_text(std::string_view text) { socket_.send(ws_client_frame(0x1, text)); }
  void send_raw(std::string_view bytes) { socket_.send(bytes); }
  // The next frame from the server, nothing on time-out or at the end of the stream.
  std::optional<WsServerFrame> next_frame(double timeout_s = 10.0);
  // The next text frame parsed as JSON, skipping pings; a discarded value when none came.
  std::string next_text(double timeout_s = 10.0);
  bool wait_closed(double timeout_s = 10.0) { return socket_.wait_closed(timeout_s); }
  TestSocket& socket() { return socket_; }

 private:
  TestSocket socket_;
  int status_ = 0;
  std::string head_;
  std::string key_ = "dGhlIHNhbXBsZSBub25jZQ==";
};

}  // namespace quorix::test
