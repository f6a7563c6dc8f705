/*
 * Converts text between UTF-8 and UTF-16 by calling the Win32 converter twice, once to measure and
 * once to fill, and turns Win32 error codes into std::error_code or UTF-8 text.
 */
#include "platform/windows/basics/wide_text.h"

#include <windows.h>

namespace quorix::windows {

std::wstring to_wide(std::string_view utf8) {
  // The converter reports a source length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The size is passed explicitly, so the view needs no terminator and the measured length counts
  // none.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::error_code last_error() {
  // Call it straight after the failing call: another Win32 call may overwrite the thread's code.
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) text = to_utf8(std::wstring_view(buffer, length));
  // FormatMessageW allocated this buffer, so it is released with LocalFree.
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "erreur " + std::to_string(code);
  return text;
}

}  // namespace quorix::windows
