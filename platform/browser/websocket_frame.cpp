/*
 * Decodes a client's WebSocket frames from a byte stream and builds the frames sent back. feed()
 * appends bytes and next() takes frames off the front, returning control frames at once and text
 * only when its last fragment has come. Callers should call next() until it returns nothing before
 * feeding more. Any fault goes through fail(), after which the reader takes and gives nothing. The
 * writing functions and ws_read_close() keep no state.
 */
#include "platform/browser/websocket_frame.h"

#include "support/text.h"

namespace quorix::browser {

namespace {

constexpr std::size_t MAX_CONTROL_PAYLOAD = 125;
constexpr std::size_t COMPACT_AFTER_BYTES = 64 * 1024;

bool is_control(std::uint8_t opcode) {
  // The high bit of the four-bit opcode marks control frames, 0x8 to 0xF.
  return (opcode & 0x8) != 0;
}

}  // namespace

void WsFrameReader::feed(std::string_view bytes) {
  if (failure_) return;
  // next() only moves offset_; read bytes are erased here, when all are used or 64 KiB have piled
  // up, so that small frames don't each shift the whole buffer.
  if (offset_ > 0 && (offset_ == buffer_.size() || offset_ >= COMPACT_AFTER_BYTES)) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<WsMessage> WsFrameReader::fail(std::uint16_t code) {
  failure_ = code;
  buffer_.clear();
  message_.clear();
  offset_ = 0;
  return std::nullopt;
}

std::optional<WsMessage> WsFrameReader::next() {
  while (!failure_) {
    const std::string_view frame = std::string_view(buffer_).substr(offset_);
    // Each return for want of bytes leaves offset_ alone, so the next call parses this frame again
    // from its first byte.
    if (frame.size() < 2) return std::nullopt;
    const auto b0 = static_cast<std::uint8_t>(frame[0]);
    const auto b1 = static_cast<std::uint8_t>(frame[1]);
    const bool fin = (b0 & 0x80) != 0;
    const std::uint8_t opcode = b0 & 0x0F;
    // No extension was agreed, so no reserved bit may be set.
    if ((b0 & 0x70) != 0) return fail(WS_CLOSE_PROTOCOL_ERROR);
    // A client's frames are always masked (so that a page cannot aim chosen bytes at a
    // proxy's cache); an unmasked one is not from a browser.
    if ((b1 & 0x80) == 0) return fail(WS_CLOSE_PROTOCOL_ERROR);
    switch (static_cast<WsOpcode>(opcode)) {
      case WsOpcode::Continuation:
        if (!in_message_) return fail(WS_CLOSE_PROTOCOL_ERROR);
        break;
      case WsOpcode::Text:
        if (in_message_) return fail(WS_CLOSE_PROTOCOL_ERROR);
        break;
      case WsOpcode::Binary:
        return fail(WS_CLOSE_UNSUPPORTED_DATA);
      case WsOpcode::Close:
      case WsOpcode::Ping:
      case WsOpcode::Pong:
        break;
      default:
        return fail(WS_CLOSE_PROTOCOL_ERROR);
    }
    // Up to 125 the value is the length itself; 126 and 127 announce a 2-byte or 8-byte big-endian
    // length. Bytes 01 2C after 126 give 300.
    std::uint64_t length = b1 & 0x7F;
    std::size_t head = 2;
    if (length == 126) {
      if (frame.size() < 4) return std::nullopt;
      length = (std::uint64_t{static_cast<std::uint8_t>(frame[2])} << 8) |
               static_cast<std::uint8_t>(frame[3]);
      head = 4;
    } else if (length == 127) {
      if (frame.size() < 10) return std::nullopt;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<std::uint8_t>(frame[2 + i]);
      if ((length >> 63) != 0) return fail(WS_CLOSE_PROTOCOL_ERROR);
      head = 10;
    }
    // Control frames may not be fragmented, nor use the longer length forms.
    if (is_control(opcode) && (!fin || length > MAX_CONTROL_PAYLOAD)) {
      return fail(WS_CLOSE_PROTOCOL_ERROR);
    }
    // Refused from the length alone: an oversized message is never buffered.
    if (!is_control(opcode) && length > max_message_bytes_ - message_.size()) {
      return fail(WS_CLOSE_TOO_BIG);
    }
    // The four mask bytes sit between the length and the payload.
    head += 4;
    // The size is tested against head first, so the subtraction can't wrap; adding head to a huge
    // length is avoided too.
    if (frame.size() < head || frame.size() - head < length) return std::nullopt;
    const std::string_view mask = frame.substr(head - 4, 4);
    std::string payload(frame.substr(head, static_cast<std::size_t>(length)));
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
    offset_ += head + static_cast<std::size_t>(length);
    // Returned before message_ and in_message_ are touched: a ping may arrive between two
    // fragments of a text message.
    if (is_control(opcode)) return WsMessage{static_cast<WsOpcode>(opcode), std::move(payload)};
    message_ += payload;
    if (!fin) {
      in_message_ = true;
      continue;
    }
    in_message_ = false;
    // Checked on the joined text only, since a fragment may end in the middle of a character.
    if (!is_valid_utf8(message_)) return fail(WS_CLOSE_INVALID_DATA);
    WsMessage out{WsOpcode::Text, std::move(message_)};
    // A moved-from string has no specified content, and the size check above counts on message_
    // starting empty.
    message_.clear();
    return out;
  }
  return std::nullopt;
}

std::string ws_frame(WsOpcode opcode, std::string_view payload) {
  std::string out;
  // Ten bytes is the longest head: two, plus an 8-byte length.
  out.reserve(payload.size() + 10);
  out += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  const std::uint64_t length = payload.size();
  // The shortest form that fits is used, as the protocol requires: 125 takes one byte, 300 becomes
  // 126, 01, 2C, and 65536 takes the 8-byte form.
  if (length < 126) {
    out += static_cast<char>(length);
  } else if (length <= 0xFFFF) {
    out += static_cast<char>(126);
    out += static_cast<char>((length >> 8) & 0xFF);
    out += static_cast<char>(length & 0xFF);
  } else {
    out += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  out += payload;
  return out;
}

std::string ws_close_frame(std::uint16_t code, std::string_view reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  // The code's two bytes leave 123 for the reason; a longer one is cut to keep within the control
  // frame limit.
  payload += reason.substr(0, MAX_CONTROL_PAYLOAD - 2);
  return ws_frame(WsOpcode::Close, payload);
}

WsCloseInfo ws_read_close(std::string_view payload) {
  WsCloseInfo info;
  if (payload.empty()) return info;
  // A code takes two bytes, so a single one can't be read.
  if (payload.size() == 1) {
    info.fault = WS_CLOSE_PROTOCOL_ERROR;
    return info;
  }
  const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                               static_cast<std::uint8_t>(payload[1]));
  // Codes a peer may send: the defined ones that are not reserved for local use, and the
  // ranges left to libraries and applications.
  const bool defined = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014);
  // 1004 to 1006 and 1015 fall outside and are refused, as is anything from 1016 to 2999.
  if (!defined && !(code >= 3000 && code <= 4999)) {
    info.fault = WS_CLOSE_PROTOCOL_ERROR;
    return info;
  }
  if (!is_valid_utf8(payload.substr(2))) {
    info.fault = WS_CLOSE_INVALID_DATA;
    return info;
  }
  info.code = code;
  return info;
}

}  // namespace quorix::browser
