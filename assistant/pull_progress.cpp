#include "assistant/pull_progress.h"

#include "support/text.h"

namespace quorix::assistant {

namespace {

// Spinners (braille patterns), bars (block elements and the eighth blocks the bar's ends use)
// and the like: drawing, not text.
bool is_drawing(char32_t c) {
  return (c >= 0x2800 && c <= 0x28FF) || (c >= 0x2580 && c <= 0x259F) ||
         (c >= 0x2500 && c <= 0x257F) || (c >= 0x25A0 && c <= 0x25FF);
}

bool is_space_or_tab(char32_t c) {
  return c == U' ' || c == U'\t';
}

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// Drawing removed, runs of blanks made one, ends trimmed.
std::u32string cleaned(std::u32string_view text) {
  std::u32string out;
  bool blank = false;
  for (char32_t c : text) {
    if (is_drawing(c) || is_space_or_tab(c)) {
      blank = blank || !out.empty();
      continue;
    }
    if (blank) out += U' ';
    blank = false;
    out += c;
  }
  return out;
}

// "900 MB/2.0 GB" or "2.0 GB" at the start of `rest`, as written; empty when there is none.
std::u32string sizes_at(std::u32string_view rest) {
  std::size_t i = 0;
  auto size = [&]() {
    const std::size_t start = i;
    while (i < rest.size() && (is_digit(rest[i]) || rest[i] == U'.' || rest[i] == U',')) ++i;
    if (i == start) return false;
    if (i < rest.size() && rest[i] == U' ') ++i;
    if (i < rest.size() && std::u32string_view(U"KMGT").find(rest[i]) != std::u32string_view::npos)
      ++i;
    if (i < rest.size() && rest[i] == U'B') {
      ++i;
      return true;
    }
    return false;
  };
  if (!size()) return {};
  std::size_t end = i;
  if (i < rest.size() && rest[i] == U'/') {
    ++i;
    if (size()) end = i;
  }
  return std::u32string(rest.substr(0, end));
}

}  // namespace

PullProgress pull_progress_of(std::string_view line) {
  const std::u32string text = cleaned(utf8_to_u32(line));
  PullProgress progress;
  // "{label}... NN%" or "{label}: NN%" (older and newer forms of the tool's bar).
  const std::size_t percent_sign = text.find(U'%');
  if (percent_sign != std::u32string::npos && percent_sign > 0 &&
      is_digit(text[percent_sign - 1])) {
    std::size_t digits = percent_sign;
    while (digits > 0 && is_digit(text[digits - 1]) && percent_sign - digits < 3) --digits;
    const int percent = std::stoi(u32_to_utf8(text.substr(digits, percent_sign - digits)));
    std::u32string label = text.substr(0, digits);
    while (!label.empty() && (label.back() == U' ' || label.back() == U'.' || label.back() == U':'))
      label.pop_back();
    if (percent <= 100 && !label.empty()) {
      std::u32string rest = text.substr(percent_sign + 1);
      while (!rest.empty() && rest.front() == U' ') rest.erase(0, 1);
      const std::u32string sizes = sizes_at(rest);
      progress.percent = percent;
      progress.key = u32_to_utf8(label) + " " + std::to_string(percent);
      progress.text = u32_to_utf8(label) + " : " + std::to_string(percent) + " %";
      if (!sizes.empty()) progress.text += " (" + u32_to_utf8(sizes) + ")";
      return progress;
    }
  }
  progress.text = u32_to_utf8(text);
  progress.key = progress.text;
  return progress;
}

}  // namespace quorix::assistant
