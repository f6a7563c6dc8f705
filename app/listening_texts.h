#pragma once
// What the listening tells the player: the listen hotkey's journal lines, the captures'
// failures, the profile-cycle hotkey and the speech-model installer's answers and progress.
#include <string>
#include <string_view>

namespace quorix {

// ---- The listen hotkey
// `module`: the missing component that the hotkey needs.
inline std::string hotkey_module_missing_text(std::string_view module) {
  return "[Erreur] Le module '" + std::string(module) +
         "' est manquant : la touche/le bouton d'activation vocale ne peut pas être surveillé.";
}
// The joystick button set as hotkey (`label`) is on none of the pads connected (`names`).
inline constexpr const char* NO_PAD_CONNECTED_TEXT = "aucune manette détectée";
inline std::string hotkey_pad_missing_text(std::string_view label, std::string_view names) {
  return "[Avertissement] Le bouton joystick configuré (" + std::string(label) +
         ") est introuvable parmi les manettes actuellement connectées (" + std::string(names) +
         "). Vérifie qu'elle est bien branchée, ou réassigne le bouton.";
}
// The toggle key (`label`) opened or shut the microphone.
inline std::string toggle_key_text(bool open, std::string_view label) {
  return (open ? "Micro activé 🎙 (touche bascule « " : "Micro coupé 🔇 (touche bascule « ") +
         std::string(label) + " »).";
}
inline std::string toggle_key_not_listening_text(std::string_view label) {
  return "Touche bascule (« " + std::string(label) +
         " ») pressée, mais l'écoute n'est pas engagée. Clique d'abord sur « Engager l'écoute ».";
}

// ---- Captures and watches of mouse and joystick buttons
inline std::string mouse_watch_failed_text(std::string_view what) {
  return "[Erreur souris] Détection impossible : " + std::string(what);
}
inline std::string joystick_capture_failed_text(std::string_view what) {
  return "[Erreur joystick] " + std::string(what);
}

// ---- The profile-cycle hotkey
inline std::string profile_hotkey_invalid_text(std::string_view what) {
  return "[Erreur] Raccourci de changement de profil invalide : " + std::string(what);
}
inline std::string profile_hotkey_set_text(std::string_view hotkey) {
  return "Raccourci de changement de profil défini : " + std::string(hotkey) + ".";
}
inline constexpr const char* PROFILE_HOTKEY_OFF_TEXT =
    "Raccourci de changement de profil désactivé.";

// ---- The speech model's download
inline constexpr const char* VOSK_MODEL_UNKNOWN_TEXT = "Modèle inconnu.";
inline constexpr const char* VOSK_DOWNLOAD_BUSY_TEXT =
    "Un téléchargement du modèle est déjà en cours.";
inline constexpr const char* VOSK_DOWNLOAD_NOT_STARTED_TEXT =
    "Le téléchargement du modèle n'a pas pu démarrer.";
inline std::string vosk_download_start_text(std::string_view label) {
  return "Téléchargement de « " + std::string(label) + " »...";
}
inline constexpr const char* VOSK_EXTRACTING_TEXT = "Extraction de l'archive...";
inline constexpr const char* VOSK_NOT_A_MODEL_TEXT =
    "L'archive téléchargée ne ressemble pas à un modèle Vosk valide.";
inline constexpr const char* VOSK_INSTALLING_TEXT = "Installation du modèle...";
inline std::string vosk_old_model_kept_text(std::string_view target, std::string_view reason) {
  return "Impossible de supprimer l'ancien modèle « " + std::string(target) +
         " » : " + std::string(reason);
}
inline std::string vosk_install_failed_text(std::string_view target, std::string_view reason) {
  return "Impossible d'installer le modèle dans « " + std::string(target) +
         " » : " + std::string(reason);
}
inline constexpr const char* VOSK_INSTALLED_PROGRESS_TEXT = "Modèle installé avec succès.";
inline std::string vosk_installed_text(std::string_view label, std::string_view target) {
  return "Modèle « " + std::string(label) + " » installé dans " + std::string(target) + ".";
}
inline std::string vosk_download_failed_text(std::string_view what) {
  return "[Erreur] Téléchargement du modèle Vosk : " + std::string(what);
}

}  // namespace quorix
