#pragma once
// The X screen that the Windows test stage gives Wine ("1600x900" in QUORIX_WINE_SCREEN); the
// desktop tests need it, since Wine makes no window without a display.
#include <optional>

namespace quorix::test {

struct WineScreen {
  int width = 0;
  int height = 0;
};

std::optional<WineScreen> wine_screen();

}  // namespace quorix::test

// Skips the test when the stage gave no display (ctest run by hand, outside the script).
#define QUORIX_REQUIRE_WINE_SCREEN(screen)                                                \
  const std::optional<::quorix::test::WineScreen> screen = ::quorix::test::wine_screen(); \
  if (!screen) GTEST_SKIP() << "no X display for Wine: run scripts/test-windows.sh"
