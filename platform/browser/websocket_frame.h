#pragma once
// The frames of a WebSocket as this server speaks it: it reads what a browser sends (masked
// frames, text messages possibly in fragments, control frames) and writes unmasked frames.
// Binary messages are not taken: page calls are JSON text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorix::browser {

enum class WsOpcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// Close codes this server sends.
inline constexpr std::uint16_t WS_CLOSE_NORMAL = 1000;
inline constexpr std::uint16_t WS_CLOSE_GOING_AWAY = 1001;
inline constexpr std::uint16_t WS_CLOSE_PROTOCOL_ERROR = 1002;
inline constexpr std::uint16_t WS_CLOSE_UNSUPPORTED_DATA = 1003;
inline constexpr std::uint16_t WS_CLOSE_INVALID_DATA = 1007;
inline constexpr std::uint16_t WS_CLOSE_TOO_BIG = 1009;

// One whole message: a text message (its fragments joined) or a control frame.
struct WsMessage {
  WsOpcode opcode = WsOpcode::Text;
  std::string payload;
};

// Reads the frames of a client out of the bytes as they come, in any cut.
class WsFrameReader {
 public:
  explicit WsFrameReader(std::size_t max_message_bytes) : max_message_bytes_(max_message_bytes) {}

  void feed(std::string_view bytes);
  // The next whole message, nothing when more bytes are needed or after a fault. Once
  // failure() is set, nothing more is read: the connection must be closed with that code.
  std::optional<WsMessage> next();
  std::optional<std::uint16_t> failure() const { return failure_; }

 private:
  std::optional<WsMessage> fail(std::uint16_t code);

  const std::size_t max_message_bytes_;
  std::string buffer_;
  std::size_t offset_ = 0;   // where the next frame starts in buffer_
  bool in_message_ = false;  // a text message's first fragments came, its last has not
  std::string message_;
  std::optional<std::uint16_t> failure_;
};

// A whole unmasked frame (FIN set) as the server sends it.
std::string ws_frame(WsOpcode opcode, std::string_view payload);
// A close frame with a code and a short reason.
std::string ws_close_frame(std::uint16_t code, std::string_view reason = {});

// The code a close frame's payload carries and whether the payload is a valid one: nothing
// for an empty payload (no code given), WS_CLOSE_PROTOCOL_ERROR or WS_CLOSE_INVALID_DATA when
// it is malformed.
struct WsCloseInfo {
  std::optional<std::uint16_t> code;
  std::optional<std::uint16_t> fault;
};
WsCloseInfo ws_read_close(std::string_view payload);

}  // namespace quorix::browser
