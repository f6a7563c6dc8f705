#include "platform/windows/command_line.h"

namespace quorix::windows {

std::wstring quote_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // 2n + 1 backslashes and the quote: n backslashes and a literal quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Before the closing quote, 2n backslashes stand for n.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring command_line(const std::vector<std::wstring>& argv) {
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += L' ';
    if (i == 0) {
      const bool plain = !argv[0].empty() && argv[0].find_first_of(L" \t") == std::wstring::npos;
      line += plain ? argv[0] : L"\"" + argv[0] + L"\"";
    } else {
      line += quote_argument(argv[i]);
    }
  }
  return line;
}

}  // namespace quorix::windows
