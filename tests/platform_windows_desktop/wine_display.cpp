#include "tests/platform_windows_desktop/wine_display.h"

#include <cstdio>
#include <cstdlib>

namespace quorix::test {

std::optional<WineScreen> wine_screen() {
  const char* value = std::getenv("QUORIX_WINE_SCREEN");
  WineScreen screen;
  char tail = 0;
  if (value == nullptr ||
      std::sscanf(value, "%dx%d%c", &screen.width, &screen.height, &tail) != 2 ||
      screen.width <= 0 || screen.height <= 0)
    return std::nullopt;
  return screen;
}

}  // namespace quorix::test
