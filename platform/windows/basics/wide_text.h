#pragma once
// UTF-8, the program's text, and UTF-16, the text of every Win32 call. Windows backends convert
// at the call and nowhere else.
#include <string>
#include <string_view>
#include <system_error>

namespace quorix::windows {

// Invalid UTF-8 becomes U+FFFD: a name that cannot be written cannot name an existing file.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

// The calling thread's last Win32 error.
std::error_code last_error();
// The system's own text of a Win32 error code (in the system's language), as UTF-8, without
// its final line break.
std::string error_text(unsigned long code);

}  // namespace quorix::windows
