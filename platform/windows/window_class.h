#pragma once
// The window classes of the program's own windows (tray, splash, overlay): registered once per
// process, whichever thread makes the first window.
#include <windows.h>

namespace quorix::windows {

// Registers the class `name` of this module with `procedure` and `cursor` (null: none), or
// finds it already registered. False when the system refuses it.
bool register_window_class(const wchar_t* name, WNDPROC procedure, HCURSOR cursor = nullptr);

}  // namespace quorix::windows
