/*
 * Turns a file dialog's filter text into a label and glob patterns. parse_file_type finds the part
 * that holds the patterns, splits it at separators and passes each piece through
 * case_insensitive_glob.
 */
#include "platform/native_host/file_type_filter.h"

#include "support/text.h"

namespace quorix {
namespace {

bool is_separator(char c) {
  return c == ';' || c == ',' || c == ' ' || c == '\t';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string case_insensitive_glob(std::string_view pattern) {
  // As a glob, "*.*" would miss names without a dot.
  if (pattern == "*.*") return "*";
  std::string out;
  bool in_class = false;
  for (char c : pattern) {
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    if (!in_class && is_ascii_letter(c)) {
      // Bit 0x20 is the only difference between ASCII cases: 'Z' (0x5A) gives 'z' (0x7A), and
      // clearing it goes back.
      const char lower = static_cast<char>(c | 0x20);
      out += '[';
      out += lower;
      out += static_cast<char>(lower & ~0x20);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<FileTypeFilter> parse_file_type(std::string_view text) {
  const std::string name = trim(text);
  std::string_view patterns_text = name;
  const std::size_t close = name.rfind(')');
  // Searching backwards from the last ')' makes "Images (web) (*.png;*.jpg)" yield the two
  // patterns, not "web". Without parentheses the whole text is split, provided it has a '*'.
  const std::size_t open = close == std::string::npos ? std::string::npos : name.rfind('(', close);
  if (open != std::string::npos) {
    patterns_text = std::string_view(name).substr(open + 1, close - open - 1);
  } else if (name.find('*') == std::string::npos) {
    return std::nullopt;
  }
  FileTypeFilter filter;
  filter.name = name;
  std::size_t i = 0;
  while (i < patterns_text.size()) {
    while (i < patterns_text.size() && is_separator(patterns_text[i])) ++i;
    std::size_t end = i;
    while (end < patterns_text.size() && !is_separator(patterns_text[end])) ++end;
    if (end > i) filter.patterns.push_back(case_insensitive_glob(patterns_text.substr(i, end - i)));
    i = end;
  }
  if (filter.patterns.empty()) return std::nullopt;
  return filter;
}

}  // namespace quorix
