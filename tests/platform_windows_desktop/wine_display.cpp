/*
 * Reads the Wine screen size from the environment and drives the desktop's pointer through
 * SendInput. move_pointer_until sends one move through send_mouse, then polls its condition and
 * sends the move again while the cursor stands elsewhere.
 */
#include "tests/platform_windows_desktop/wine_display.h"

#include <cstdio>
#include <cstdlib>

#include "tests/common/eventually.h"

namespace quorix::test {

std::optional<WineScreen> wine_screen() {
  const char* value = std::getenv("QUORIX_WINE_SCREEN");
  WineScreen screen;
  char tail = 0;
  // The `%c` must find nothing: "1600x900" converts 2 fields, "1600x900p" converts 3 and is
  // refused.
  if (value == nullptr ||
      std::sscanf(value, "%dx%d%c", &screen.width, &screen.height, &tail) != 2 ||
      screen.width <= 0 || screen.height <= 0)
    return std::nullopt;
  return screen;
}

bool send_mouse(DWORD flags, POINT at) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute moves run from 0 to 65535 across the screen: at width 1600, x = 1599 becomes 65535.
  input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  return SendInput(1, &input, sizeof input) == 1;
}

bool move_pointer_until(POINT at, const std::function<bool()>& reached) {
  if (!send_mouse(0, at)) return false;
  return eventually([&] {
    if (reached()) return true;
    POINT now{};
    if (GetCursorPos(&now) && (now.x != at.x || now.y != at.y)) send_mouse(0, at);
    return false;
  });
}

}  // namespace quorix::test
