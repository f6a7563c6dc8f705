#pragma once
// What the reset tells the player in the journal, step by step.
#include <string>
#include <string_view>

namespace quorix {

inline constexpr const char* RESET_STARTED_TEXT = "Réinitialisation en cours...";
inline constexpr const char* RESET_DONE_TEXT =
    "Réinitialisation terminée. Fermeture de l'application...";
inline constexpr const char* RESET_MODEL_REMOVED_TEXT = "Modèle vocal téléchargé supprimé.";
inline constexpr const char* RESET_PIPER_REMOVED_TEXT = "Moteur vocal Piper et ses voix supprimés.";
inline constexpr const char* RESET_LAUNCHER_REMOVED_TEXT = "Raccourci Bureau supprimé.";
inline constexpr const char* RESET_SERVER_NOT_UNINSTALLED_TEXT =
    "[Info] Désinstallation d'Ollama non automatisée hors Windows.";

// A removal that failed: `what` names what was removed ("du modèle", "de Piper", …).
inline std::string reset_removal_failed_text(std::string_view what, std::string_view error) {
  return "[Erreur réinitialisation] Suppression " + std::string(what) + " : " + std::string(error);
}
inline constexpr const char* RESET_MODEL_PART = "du modèle";
inline constexpr const char* RESET_PIPER_PART = "de Piper";
inline constexpr const char* RESET_CRASH_LOG_PART = "de crash_log.txt";
inline constexpr const char* RESET_LAUNCHER_PART = "du raccourci";
inline constexpr const char* RESET_ERROR_LOG_PART = "de erreurs.log";
inline constexpr const char* RESET_PROFILES_PART = "des profils";
inline constexpr const char* RESET_WINDOW_FILE_PART = "de window_config.json";
inline constexpr const char* RESET_CHECKLIST_PART = "de checklist.json";

// A step asked of another service that failed.
inline std::string reset_step_failed_text(std::string_view what) {
  return "[Erreur réinitialisation] " + std::string(what);
}

}  // namespace quorix
