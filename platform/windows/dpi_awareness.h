#pragma once
// The process declares itself DPI aware before its first window, so that the window positions
// it saves and restores are in real pixels on every monitor. Both system functions are looked
// up at run time: older systems lack the per-monitor one, and the start goes on without either.
#include <string>

namespace quorix::windows {

enum class DpiAwareness {
  PerMonitor,  // shcore's SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE) was called
  SystemWide,  // user32's SetProcessDPIAware was called instead
  Unchanged,   // neither function exists
};

// The system libraries to look in (tests name missing ones).
struct DpiLibraries {
  std::wstring shcore = L"shcore.dll";
  std::wstring user32 = L"user32.dll";
};

// Called once, first thing at start-up. The call's own result is ignored (a process already
// declared keeps its first declaration). Never throws.
DpiAwareness declare_dpi_awareness(const DpiLibraries& libraries = {}) noexcept;

}  // namespace quorix::windows
