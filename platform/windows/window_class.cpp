/*
 * Registers a window class for the executable's module; a class already registered under that name
 * counts as success, and its procedure and cursor are not compared.
 */
#include "platform/windows/window_class.h"

namespace quorix::windows {

bool register_window_class(const wchar_t* name, WNDPROC procedure, HCURSOR cursor) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = cursor;
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace quorix::windows
