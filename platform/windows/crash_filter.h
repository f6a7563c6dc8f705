#pragma once
// The Windows side of the crash handler: a structured exception that nothing handled (an access
// violation, a division by zero, a stack overflow...) on any thread is reported as a crash, and
// the crash box is a native message box.
#include <string>
#include <string_view>

namespace quorix::windows {

// Called on the failing thread with the failure's kind ("EXCEPTION_ACCESS_VIOLATION") and its
// French message; expected to end the process. Should it return, the process ends all the same.
using FatalExceptionReport = void (*)(std::string_view kind, std::string_view message);

// Installs the process's unhandled-exception filter (SetUnhandledExceptionFilter). Call once, at
// start-up, beside the C++ crash handler, which covers uncaught C++ exceptions.
void install_unhandled_exception_filter(FatalExceptionReport report) noexcept;

// The name of a structured exception's code, or its value in hexadecimal when it has none.
std::string exception_code_name(unsigned long code);

// MessageBoxW with no owner, an OK button and the error icon; blocks the calling thread until
// the player dismisses it. A failure to show it is ignored.
void show_error_box(const std::string& title, const std::string& text) noexcept;

}  // namespace quorix::windows
