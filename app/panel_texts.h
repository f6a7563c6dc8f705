#pragma once
// What the panel channel tells the player when a file dialog cannot be had: both reject the
// call, since the player cannot act on either from the page.
#include <string>
#include <string_view>

namespace quorix {

// A dialog asked for before the controller has its window.
inline constexpr const char* PANEL_WINDOW_MISSING_TEXT = "Fenêtre non initialisée.";

// The system's file dialog could not be shown, for `reason`.
inline std::string dialog_failed_text(std::string_view reason) {
  return "Boîte de dialogue impossible à ouvrir : " + std::string(reason);
}

}  // namespace quorix
