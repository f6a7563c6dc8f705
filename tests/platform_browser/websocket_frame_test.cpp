// Reading a browser's frames and writing the server's: fragments, control frames, and every
// frame a browser would never send.
#include "platform/browser/websocket_frame.h"

#include <gtest/gtest.h>

#include "tests/platform_browser/ws_test_client.h"

namespace quorix::browser {
namespace {

using test::ws_client_frame;

// Sizes in these tests hang on this value: the joined message of 310 bytes must stay under it, and
// the oversized cases go one byte past it.
constexpr std::size_t LIMIT = 1000;

// The ping sits between the first and second fragments, yet it is expected first, because a text
// message counts as complete only at its final fragment. The text that follows is 7 + 3 + 300
// bytes from three frames.
TEST(WsFrameReader, JoinsFragmentsWhateverTheCutAndPassesControlFramesBetweenThem) {
  const std::string bytes = ws_client_frame(0x1, "{\"id\": ", true, false) +
                            ws_client_frame(0x9, "p") + ws_client_frame(0x0, "1, ", true, false) +
                            ws_client_frame(0x0, std::string(300, 'x')) + ws_client_frame(0x1, "é");
  // One byte at a time cuts inside heads, mask keys and the two-byte "é"; the last step feeds all
  // the frames in a single call, so next() has to be called until it gives nothing.
  for (const std::size_t step : {std::size_t{1}, std::size_t{3}, bytes.size()}) {
    WsFrameReader reader(LIMIT);
    std::vector<WsMessage> got;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      reader.feed(std::string_view(bytes).substr(at, step));
      while (auto message = reader.next()) got.push_back(*message);
    }
    ASSERT_FALSE(reader.failure()) << step;
    ASSERT_EQ(got.size(), 3u) << step;
    EXPECT_EQ(got[0].opcode, WsOpcode::Ping);
    EXPECT_EQ(got[0].payload, "p");
    EXPECT_EQ(got[1].opcode, WsOpcode::Text);
    EXPECT_EQ(got[1].payload, "{\"id\": 1, " + std::string(300, 'x'));
    EXPECT_EQ(got[2].payload, "é");
  }
}

TEST(WsFrameReader, RefusesFramesNoBrowserSends) {
  struct Case {
    std::string what;
    std::string bytes;
    std::uint16_t code;
  };
  std::string reserved_bit = ws_client_frame(0x1, "a");
  reserved_bit[0] = static_cast<char>(reserved_bit[0] | 0x40);
  // The first byte is a final text frame, the second the mask bit with 127, which announces an
  // eight-byte length.
  std::string huge_length = "\x81\xff";
  // The explicit size 8 keeps the zero bytes, which would otherwise end the string after its first
  // character. The top bit of the length is set, which the protocol forbids.
  huge_length += std::string("\x80\0\0\0\0\0\0\0", 8);
  const Case cases[] = {
      {"unmasked", ws_client_frame(0x1, "{}", false), WS_CLOSE_PROTOCOL_ERROR},
      {"binary", ws_client_frame(0x2, "ab"), WS_CLOSE_UNSUPPORTED_DATA},
      {"reserved bit", reserved_bit, WS_CLOSE_PROTOCOL_ERROR},
      {"unknown opcode", ws_client_frame(0x3, "a"), WS_CLOSE_PROTOCOL_ERROR},
      {"continuation first", ws_client_frame(0x0, "a"), WS_CLOSE_PROTOCOL_ERROR},
      {"text inside a message", ws_client_frame(0x1, "a", true, false) + ws_client_frame(0x1, "b"),
       WS_CLOSE_PROTOCOL_ERROR},
      {"fragmented ping", ws_client_frame(0x9, "a", true, false), WS_CLOSE_PROTOCOL_ERROR},
      {"long ping", ws_client_frame(0x9, std::string(126, 'a')), WS_CLOSE_PROTOCOL_ERROR},
      {"63-bit length", huge_length, WS_CLOSE_PROTOCOL_ERROR},
      {"invalid UTF-8", ws_client_frame(0x1, "a\xff"), WS_CLOSE_INVALID_DATA},
      {"UTF-8 cut between fragments closes only at the end",
       ws_client_frame(0x1, "\xc3", true, false) + ws_client_frame(0x0, "\xa9") +
           ws_client_frame(0x1, "\xc3"),
       WS_CLOSE_INVALID_DATA},
      {"too big in one frame", ws_client_frame(0x1, std::string(LIMIT + 1, 'a')), WS_CLOSE_TOO_BIG},
      {"too big in fragments",
       ws_client_frame(0x1, std::string(LIMIT / 2, 'a'), true, false) +
           ws_client_frame(0x0, std::string(LIMIT / 2 + 1, 'a')),
       WS_CLOSE_TOO_BIG},
  };
  for (const auto& c : cases) {
    WsFrameReader reader(LIMIT);
    reader.feed(c.bytes);
    std::vector<WsMessage> got;
    while (auto message = reader.next()) got.push_back(*message);
    // The failure is read after next() has been drained, since valid messages ahead of the fault
    // still come out first.
    EXPECT_EQ(reader.failure(), c.code) << c.what;
    // Only the valid "é" of the UTF-8 case comes through before the fault.
    EXPECT_LE(got.size(), 1u) << c.what;
  }
}

// Ten bytes are the two fixed ones and the eight-byte length, without the mask key or any payload.
// The payload must be longer than 65535 bytes for the head to take that form.
TEST(WsFrameReader, RefusesAnOversizedMessageFromItsHeadAlone) {
  WsFrameReader reader(LIMIT);
  const std::string frame = ws_client_frame(0x1, std::string(70000, 'a'));
  reader.feed(std::string_view(frame).substr(0, 10));  // the head up to its length
  EXPECT_FALSE(reader.next());
  EXPECT_EQ(reader.failure(), WS_CLOSE_TOO_BIG);
}

// The cases sit on both sides of each change of form: 125 fits in the second byte, 126 needs two
// more bytes, 65536 needs eight. The total size also shows that no mask key is written.
TEST(WsFrame, UsesTheShortestLengthForm) {
  struct Case {
    std::size_t length;
    std::size_t head;
    unsigned char second_byte;
  };
  for (const Case c : {Case{0, 2, 0}, Case{125, 2, 125}, Case{126, 4, 126}, Case{65535, 4, 126},
                       Case{65536, 10, 127}}) {
    const std::string frame = ws_frame(WsOpcode::Text, std::string(c.length, 'z'));
    EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x81);
    EXPECT_EQ(static_cast<unsigned char>(frame[1]), c.second_byte) << c.length;
    EXPECT_EQ(frame.size(), c.head + c.length);
    // The length bytes are big-endian: for 126 they are 0x00 0x7E. Below 126 the loop does not run
    // and the second byte is the length itself.
    std::uint64_t announced = c.second_byte < 126 ? c.second_byte : 0;
    for (std::size_t i = 2; i < c.head; ++i) {
      announced = (announced << 8) | static_cast<unsigned char>(frame[i]);
    }
    EXPECT_EQ(announced, c.length);
  }
}

TEST(WsReadClose, TakesValidCodesAndRefusesTheRest) {
  // The code goes first, high byte first: 1000 becomes 0x03 0xE8.
  const auto close_payload = [](int code, std::string reason = {}) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
  };
  // An empty payload is a valid close without a code, so neither field is set.
  EXPECT_EQ(ws_read_close("").code, std::nullopt);
  EXPECT_EQ(ws_read_close("").fault, std::nullopt);
  EXPECT_EQ(ws_read_close(close_payload(1000, "fini")).code, 1000);
  EXPECT_EQ(ws_read_close(close_payload(4001)).code, 4001);
  // A single byte cannot hold the two-byte code.
  EXPECT_EQ(ws_read_close("\x03").fault, WS_CLOSE_PROTOCOL_ERROR);
  // 1005, 1006 and 1015 are reserved for local reporting and must not travel in a frame; the
  // others are reserved or lie outside the ranges accepted here.
  for (const int code : {0, 999, 1004, 1005, 1006, 1015, 2000, 5000}) {
    EXPECT_EQ(ws_read_close(close_payload(code)).fault, WS_CLOSE_PROTOCOL_ERROR) << code;
  }
  // The code is valid, so the fault can come from the reason's broken UTF-8 alone.
  EXPECT_EQ(ws_read_close(close_payload(1000, "\xff")).fault, WS_CLOSE_INVALID_DATA);
}

}  // namespace
}  // namespace quorix::browser
