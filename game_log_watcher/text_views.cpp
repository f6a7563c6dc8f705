#include "game_log_watcher/text_views.h"

#include "support/text.h"

namespace quorix {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The code point of the sequence text[begin, end); false when that is not exactly one well-formed
// UTF-8 character.
bool decode(std::string_view text, std::size_t begin, std::size_t end, char32_t& out) {
  auto lead = static_cast<unsigned char>(text[begin]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead >= 0x80 && lead < 0xC2) return false;  // a stray continuation, or overlong
  if (lead > 0xF4 || end - begin != length) return false;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = begin + 1; i < end; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) return false;
    cp = cp << 6 | (byte & 0x3F);
  }
  // Overlong forms, surrogates and values past the last code point are not well formed.
  if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
  if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
  out = cp;
  return true;
}

}  // namespace

std::string_view trim_view(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    auto lead = static_cast<unsigned char>(text[begin]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = 0;
    if (length > end - begin || !decode(text, begin, begin + length, cp) || !is_blank(cp)) break;
    begin += length;
  }
  while (end > begin) {
    // The last character begins at the last byte that is not a continuation (at most 3 back).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    char32_t cp = 0;
    if (!decode(text, start, end, cp) || !is_blank(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quorix
