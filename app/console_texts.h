#pragma once
// What the programs write on the terminal: where the panel is served, and why they leave.
// Scripts and the browser tests read the address lines, so their wording is fixed.
#include <string>
#include <string_view>

namespace quorix {

inline std::string panel_address_text(std::string_view address) {
  return "QUORIX : panneau de contrôle sur " + std::string(address);
}
inline std::string overlay_address_text(std::string_view address) {
  return "QUORIX : overlay (source navigateur) sur " + std::string(address);
}
// Another process holds the data folder; `brought_forward`: its window was asked to come up.
inline std::string already_running_text(long holder, bool brought_forward) {
  return "QUORIX est déjà lancé pour ce dossier de données (processus " + std::to_string(holder) +
         ")" + (brought_forward ? " : sa fenêtre est ramenée au premier plan." : ".");
}
inline constexpr const char* NO_DISPLAY_TEXT =
    "QUORIX : l'affichage ne peut pas être ouvert, panneau servi au navigateur.";

}  // namespace quorix
