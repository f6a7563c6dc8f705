// The digests behind the WebSocket handshake: SHA-1, Base64 and the answer key built of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/browser/sha1.h"
#include "platform/browser/websocket_session.h"
#include "support/base64.h"

namespace quorix::browser {
namespace {

std::string hex(const Sha1Digest& digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (const auto byte : digest) {
    // The high half comes first: 0xda gives 'd' from 0xda >> 4 = 13, then 'a' from 0xda & 0xF =
    // 10.
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0xF];
  }
  return out;
}

TEST(Sha1, PublishedTestVectors) {
  struct Case {
    std::string input;
    std::string digest;
  };
  // The lengths exercise the padding, which adds at least 9 bytes to a message cut into 64-byte
  // blocks. The million bytes fill 15625 blocks exactly, so their padding takes a block of its
  // own.
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the length no longer fits the first padded block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    // The message shows at most 60 characters, or a failure of the last case would print a
    // million.
    EXPECT_EQ(hex(sha1(c.input)), c.digest) << c.input.substr(0, 60);
  }
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // Lengths of 1, 2 and 3 bytes give two, one and no padding signs. The last case yields '+' and
  // '/', and needs its explicit length because it ends in a zero byte.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
}

TEST(Base64, RefusesWhatIsNotPaddedBase64) {
  // "Zh==" has the right shape, but 'h' is 33, binary 100001, and its low four bits belong to no
  // byte. Accepting it would give the byte of "Zg==" a second spelling.
  for (const std::string text :
       {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zh==", "Zm9=", "=Zg=", "Zm 9v"}) {
    EXPECT_FALSE(base64_decode(text).has_value()) << text;
  }
}

TEST(WebSocketAcceptKey, MatchesTheProtocolsWorkedExample) {
  EXPECT_EQ(websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace quorix::browser
