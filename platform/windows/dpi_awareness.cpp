#include "platform/windows/dpi_awareness.h"

#include <windows.h>

namespace quorix::windows {

namespace {

// PROCESS_PER_MONITOR_DPI_AWARE of shellscalingapi.h.
constexpr int PER_MONITOR_DPI_AWARE = 2;

using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using SetProcessDpiAwareFn = BOOL(WINAPI*)();

// Only from the system folder: a DLL of the same name in the working folder is never loaded.
// The library stays loaded: the declaration is the process's for its whole life.
FARPROC system_function(const std::wstring& library, const char* name) {
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  FARPROC function = GetProcAddress(module, name);
  if (function == nullptr) FreeLibrary(module);
  return function;
}

}  // namespace

DpiAwareness declare_dpi_awareness(const DpiLibraries& libraries) noexcept {
  if (FARPROC f = system_function(libraries.shcore, "SetProcessDpiAwareness")) {
    reinterpret_cast<SetProcessDpiAwarenessFn>(reinterpret_cast<void (*)()>(f))(
        PER_MONITOR_DPI_AWARE);
    return DpiAwareness::PerMonitor;
  }
  if (FARPROC f = system_function(libraries.user32, "SetProcessDPIAware")) {
    reinterpret_cast<SetProcessDpiAwareFn>(reinterpret_cast<void (*)()>(f))();
    return DpiAwareness::SystemWide;
  }
  return DpiAwareness::Unchanged;
}

}  // namespace quorix::windows
