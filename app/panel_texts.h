#pragma once
// What the panel's file dialogs tell the player when they cannot be had: no window yet, or a
// dialog the system cannot show.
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
