#pragma once
// The X screen that the Windows test stage gives Wine ("1600x900" in QUORIX_WINE_SCREEN); the
// desktop tests need it, since Wine makes no window without a display.
#include <windows.h>

#include <functional>
#include <optional>

namespace quorix::test {

struct WineScreen {
  int width = 0;
  int height = 0;
};

std::optional<WineScreen> wine_screen();

// Mouse input as a player's hand gives it, at a point of the screen: `flags` adds a button's
// press or release to the move there.
bool send_mouse(DWORD flags, POINT at);

// Moves the pointer to `at`, then waits (the generous deadline) for `reached`. Wine hands the
// X pointer's moves back to the desktop as input of their own; under load, the echo of an
// earlier move may come after this one and put the pointer back: while the pointer is
// elsewhere, the move is told again, as the hand is still at `at`.
bool move_pointer_until(POINT at, const std::function<bool()>& reached);

}  // namespace quorix::test

// Skips the test when the stage gave no display (ctest run by hand, outside the script).
#define QUORIX_REQUIRE_WINE_SCREEN(screen)                                                \
  const std::optional<::quorix::test::WineScreen> screen = ::quorix::test::wine_screen(); \
  if (!screen) GTEST_SKIP() << "no X display for Wine: run scripts/test-windows.sh"
