#pragma once
// A message box on the desktop for a failure that ends the program before (or after) its
// window: a player who started it from the launcher sees no terminal.
#include <string>

namespace quorix {

// Shows an error box with `title` and `text` and waits until it is closed. Main thread only,
// outside the host's loop. False when no box can be shown (no display).
bool show_gtk_error_dialog(const std::string& title, const std::string& text) noexcept;

}  // namespace quorix
