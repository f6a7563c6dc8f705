#include "platform/windows/win32_monitors.h"

#include <windows.h>

namespace quorix {
namespace {

// MDT_EFFECTIVE_DPI: the DPI the system scales this display's windows for.
constexpr int MONITOR_EFFECTIVE_DPI = 0;
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// shcore is a system DLL: looked up in the system folder only, once per process (the module
// stays loaded for the process's life, so the function stays valid).
GetDpiForMonitorFunction monitor_dpi_function() {
  static const GetDpiForMonitorFunction function = []() -> GetDpiForMonitorFunction {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shcore == nullptr) return nullptr;
    return reinterpret_cast<GetDpiForMonitorFunction>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  return function;
}

struct MonitorGathering {
  std::vector<MonitorRecord> records;
  GetDpiForMonitorFunction dpi_for_monitor = nullptr;
};

BOOL CALLBACK gather_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* gathering = reinterpret_cast<MonitorGathering*>(data);
  try {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;  // gone meanwhile: the next one
    double scale = 1.0;
    if (gathering->dpi_for_monitor != nullptr) {
      UINT dpi_x = 0, dpi_y = 0;
      const HRESULT result =
          gathering->dpi_for_monitor(monitor, MONITOR_EFFECTIVE_DPI, &dpi_x, &dpi_y);
      scale = scale_from_monitor_dpi(result, dpi_x);
    }
    const RECT& r = info.rcMonitor;
    gathering->records.push_back({static_cast<int>(r.left), static_cast<int>(r.top),
                                  static_cast<int>(r.right - r.left),
                                  static_cast<int>(r.bottom - r.top), scale});
    return TRUE;
  } catch (...) {
    // Nothing may leave a system callback: the list ends with what was gathered.
    return FALSE;
  }
}

}  // namespace

double scale_from_monitor_dpi(long result, unsigned dpi_x) {
  if (result != 0 || dpi_x == 0) return 1.0;
  return static_cast<double>(dpi_x) / 96.0;
}

std::vector<MonitorRecord> Win32Monitors::monitors_impl() {
  MonitorGathering gathering;
  gathering.dpi_for_monitor = monitor_dpi_function();
  EnumDisplayMonitors(nullptr, nullptr, gather_monitor, reinterpret_cast<LPARAM>(&gathering));
  return std::move(gathering.records);
}

std::optional<ScreenBounds> Win32Monitors::virtual_screen_bounds_impl() {
  ScreenBounds bounds;
  bounds.x = GetSystemMetrics(SM_XVIRTUALSCREEN);
  bounds.y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  bounds.width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  bounds.height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // GetSystemMetrics answers 0 when it cannot tell.
  if (bounds.width <= 0 || bounds.height <= 0) return std::nullopt;
  return bounds;
}

}  // namespace quorix
