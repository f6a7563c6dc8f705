/*
 * Turns an unhandled structured exception into a kind and a message, and hands both to the
 * callback given at installation. The filter runs on the failing thread and takes the callback
 * from a shared atomic. The error box is separate: nothing here calls it.
 */
#include "platform/windows/crash_filter.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/windows/basics/wide_text.h"

namespace quorix::windows {

namespace {

std::atomic<FatalExceptionReport> installed_report{nullptr};

// Pads with zeros to at least `width` digits: hex(5, 8) gives 0x00000005. The widest result, 0x
// and 16 digits, fits the buffer with its terminator.
std::string hex(unsigned long long value, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", width, value);
  return text;
}

std::string exception_message(const EXCEPTION_RECORD& record) {
  std::string message = "code " + hex(record.ExceptionCode, 8) + " à l'adresse " +
                        hex(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress), 16);
  // For these two codes the first two parameters are the operation and the address it touched; the
  // count is checked before they are read.
  if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
       record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
      record.NumberParameters >= 2) {
    const ULONG_PTR operation = record.ExceptionInformation[0];
    // 1 is a write and 8 an execution; 0, like any other value, is told as a read. A write to
    // address 16 adds " (écriture de 0x0000000000000010)".
    const char* what = operation == 1 ? "écriture" : operation == 8 ? "exécution" : "lecture";
    message += std::string(" (") + what + " de " + hex(record.ExceptionInformation[1], 16) + ")";
  }
  return message;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  const FatalExceptionReport report = installed_report.load();
  if (report != nullptr && info != nullptr && info->ExceptionRecord != nullptr) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    std::string kind;
    std::string message;
    // Building the texts allocates and may throw; the report is still made then, with a generic
    // kind and whatever message was built.
    try {
      kind = exception_code_name(record.ExceptionCode);
      message = exception_message(record);
    } catch (...) {
      kind = "exception système";
    }
    report(kind, message);
  }
  // The report ends the process; this is for a report that returned.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void install_unhandled_exception_filter(FatalExceptionReport report) noexcept {
  // Stored before the filter is registered, so that the filter finds the callback from its first
  // call.
  installed_report.store(report);
  SetUnhandledExceptionFilter(on_unhandled_exception);
}

std::string exception_code_name(unsigned long code) {
  switch (code) {
// #name takes the argument before macro expansion, so the text is the constant's name and not its
// value.
#define QUORIX_CODE(name) \
  case name:              \
    return #name;
    QUORIX_CODE(EXCEPTION_ACCESS_VIOLATION)
    QUORIX_CODE(EXCEPTION_ARRAY_BOUNDS_EXCEEDED)
    QUORIX_CODE(EXCEPTION_BREAKPOINT)
    QUORIX_CODE(EXCEPTION_DATATYPE_MISALIGNMENT)
    QUORIX_CODE(EXCEPTION_FLT_DENORMAL_OPERAND)
    QUORIX_CODE(EXCEPTION_FLT_DIVIDE_BY_ZERO)
    QUORIX_CODE(EXCEPTION_FLT_INEXACT_RESULT)
    QUORIX_CODE(EXCEPTION_FLT_INVALID_OPERATION)
    QUORIX_CODE(EXCEPTION_FLT_OVERFLOW)
    QUORIX_CODE(EXCEPTION_FLT_STACK_CHECK)
    QUORIX_CODE(EXCEPTION_FLT_UNDERFLOW)
    QUORIX_CODE(EXCEPTION_ILLEGAL_INSTRUCTION)
    QUORIX_CODE(EXCEPTION_IN_PAGE_ERROR)
    QUORIX_CODE(EXCEPTION_INT_DIVIDE_BY_ZERO)
    QUORIX_CODE(EXCEPTION_INT_OVERFLOW)
    QUORIX_CODE(EXCEPTION_INVALID_DISPOSITION)
    QUORIX_CODE(EXCEPTION_NONCONTINUABLE_EXCEPTION)
    QUORIX_CODE(EXCEPTION_PRIV_INSTRUCTION)
    QUORIX_CODE(EXCEPTION_SINGLE_STEP)
    QUORIX_CODE(EXCEPTION_STACK_OVERFLOW)
#undef QUORIX_CODE
    default:
      return "exception système " + hex(code, 8);
  }
}

void show_error_box(const std::string& title, const std::string& text) noexcept {
  try {
    // The converted strings are temporaries that live until the full expression ends, so both
    // pointers stay valid while the box is open.
    MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(title).c_str(), MB_OK | MB_ICONERROR);
  } catch (...) {
    // Nothing more can be told.
  }
}

}  // namespace quorix::windows
