#pragma once
// What the controller's own bridge methods tell the player: the command list as a CSV file,
// the checks of what the player types, and the data files set aside at start-up.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorix {

// ---- Commands as a CSV file
inline constexpr const char* CSV_FILE_TYPE = "Fichiers CSV (*.csv)";
inline constexpr const char* CSV_OPEN_TYPES = "Fichiers CSV (*.csv *.txt)";
inline std::string csv_exported_text(std::string_view shown_path, std::size_t count) {
  return "Commandes exportées vers " + std::string(shown_path) + " (" + std::to_string(count) +
         " commande(s)).";
}
// Writing the exported file failed, for `reason` (a journal line; the answer gives the reason).
inline std::string csv_export_failed_text(std::string_view reason) {
  return "[Erreur] Export des commandes : " + std::string(reason);
}
inline std::string csv_unreadable_text(std::string_view reason) {
  return "Lecture du fichier impossible : " + std::string(reason);
}

// ---- Checks of what the player types
// A use of a key string that no page of ours asks for (the call is rejected).
inline constexpr const char* UNKNOWN_KEY_USE_TEXT = "Usage de touche inconnu.";
// `typed` is also a phrase of command n° `number` (`phrase`); `earlier`: that one comes first
// in the list and is the one the phrase runs.
inline std::string shared_phrase_text(std::string_view typed, std::string_view phrase,
                                      std::size_t number, bool earlier) {
  return "« " + std::string(typed) + " » est aussi une phrase de « " + std::string(phrase) +
         " » (n° " + std::to_string(number) +
         ") : seule la première des deux dans la liste peut se déclencher par elle, ici " +
         (earlier ? "« " + std::string(phrase) + " »." : std::string("celle-ci."));
}

// ---- Data files that cannot be read at start-up
// The notice's head; one of the two endings below follows, then what is used instead.
inline std::string unreadable_file_text(std::string_view shown_name, std::string_view reason) {
  return "[Erreur] Fichier illisible « " + std::string(shown_name) + " » (" + std::string(reason) +
         ")";
}
inline constexpr const char* NOT_SET_ASIDE_TEXT =
    " : il n'a pas pu être mis de côté et reste tel quel.";
inline std::string set_aside_as_text(std::string_view shown_path) {
  return " : mis de côté sous « " + std::string(shown_path) + " ».";
}
inline constexpr const char* AI_CONFIG_DEFAULTS_TEXT =
    "Les réglages par défaut de l'assistant sont utilisés.";
inline constexpr const char* AUDIO_CONFIG_DEFAULTS_TEXT =
    "Les réglages audio et d'écoute par défaut sont utilisés.";
inline constexpr const char* OVERLAY_CONFIG_DEFAULTS_TEXT =
    "L'overlay reprend ses réglages par défaut.";
inline constexpr const char* ACTIVE_PROFILE_CHOSEN_AGAIN_TEXT =
    "Le profil actif est choisi à nouveau.";
inline constexpr const char* CHECKLIST_RESTARTS_TEXT =
    "La liste des premiers pas de l'accueil repart de zéro.";

}  // namespace quorix
