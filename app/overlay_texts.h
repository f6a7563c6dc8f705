#pragma once
// What the overlay tells the player, in the control panel's journal (the overlay has none).
#include <string>
#include <string_view>

namespace quorix {

// The web-view host is not there yet when the overlay is switched on.
inline constexpr const char* OVERLAY_HOST_NOT_READY_TEXT =
    "[Erreur overlay] Les dépendances graphiques ne sont pas encore prêtes, réessaie dans "
    "quelques secondes.";

// The host could not create the overlay's window, for `reason`.
inline std::string overlay_window_failed_text(std::string_view reason) {
  return "[Erreur overlay] Impossible de créer la fenêtre : " + std::string(reason);
}
// The host answered without a window.
inline constexpr const char* OVERLAY_WINDOW_MISSING_REASON = "fenêtre absente";

// The system refused the native drag, for `reason` (the call then answers `ok` false).
inline std::string native_drag_failed_text(std::string_view reason) {
  return "[Erreur overlay] Glisser natif impossible : " + std::string(reason);
}

// A script error the overlay page reports.
inline std::string overlay_script_error_text(std::string_view message) {
  return "[Erreur overlay JS] " + std::string(message);
}

}  // namespace quorix
