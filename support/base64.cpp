/*
 * Converts between raw bytes and padded Base64 by way of a 24-bit number: three bytes in, four
 * 6-bit characters out, and the reverse. Both directions share one alphabet, whose positions are
 * the 6-bit values. Decoding is strict and gives nothing at the first departure from the form that
 * encoding writes; an empty text decodes to an empty string.
 */
#include "support/base64.h"

#include <cstdint>

namespace quorix {

namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  const std::size_t at = ALPHABET.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    // The cast to unsigned char keeps a byte above 0x7F from being sign-extended over its
    // neighbours. The single byte 0x4D gives v = 0x4D0000, values 19 and 16, hence "TQ==".
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (n > 1) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    if (n > 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += n > 1 ? ALPHABET[(v >> 6) & 63] : '=';
    out += n > 2 ? ALPHABET[v & 63] : '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding shortens the last group only, so an "=" met earlier goes to sextet, which refuses
    // it.
    const std::size_t real = last ? 4 - padding : 4;
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int s = 0;
      if (j < real) {
        s = sextet(text[i + j]);
        if (s < 0) return std::nullopt;
      }
      v = (v << 6) | static_cast<std::uint32_t>(s);
    }
    out += static_cast<char>((v >> 16) & 0xFF);
    if (real > 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (real > 3) out += static_cast<char>(v & 0xFF);
    // Bits the padding hides must be zero, so that each byte string has a single form.
    if (real == 2 && (v & 0xFFFF) != 0) return std::nullopt;
    // Three characters carry 18 bits for two bytes, so two bits are left over. With two characters
    // four are: "TR==" gives 0x4D1000 and is refused, where "TQ==" passes.
    if (real == 3 && (v & 0xFF) != 0) return std::nullopt;
  }
  return out;
}

}  // namespace quorix
