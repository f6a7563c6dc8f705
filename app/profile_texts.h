#pragma once
// What the profiles tell the player: the refusals of the profile bridge methods, their journal
// lines, and the endings of the start-up notices about files set aside.
#include <string>
#include <string_view>

namespace quorix {

// The profile that takes the working file's commands when the active one was set aside.
inline constexpr const char* RECOVERED_PROFILE_NAME = "Profil récupéré";

// ---- Refusals the player can act on
inline constexpr const char* PROFILE_NOT_FOUND_TEXT = "Profil introuvable.";
inline constexpr const char* PROFILE_NAME_EMPTY_TEXT = "Le nom du profil ne peut pas être vide.";
inline constexpr const char* LAST_PROFILE_TEXT =
    "Impossible de supprimer le dernier profil restant.";
inline std::string profile_name_taken_text(std::string_view name) {
  return "Un profil s'appelle déjà « " + std::string(name) + " » : choisis un autre nom.";
}
inline std::string profile_unloadable_text(std::string_view reason) {
  return "Impossible de charger ce profil : " + std::string(reason);
}
// ---- Failures of the disk (the call is rejected)
inline std::string profile_write_failed_text(std::string_view reason) {
  return "Écriture impossible : " + std::string(reason);
}
inline std::string profile_remove_failed_text(std::string_view reason) {
  return "Suppression impossible : " + std::string(reason);
}

// ---- Journal lines
inline std::string profile_active_text(std::string_view name) {
  return "Profil de commandes actif : « " + std::string(name) + " ».";
}
inline std::string profile_created_text(std::string_view name, bool duplicate) {
  return "Nouveau profil créé : « " + std::string(name) + " » " +
         (duplicate ? "(copie du profil actuel)." : "(vide).");
}
inline std::string profile_renamed_text(std::string_view name) {
  return "Profil renommé : « " + std::string(name) + " ».";
}
inline std::string profile_deleted_text(std::string_view name) {
  return "Profil supprimé : « " + std::string(name) + " ».";
}

// ---- Start-up: what stands in for a profile or working file set aside
// The first profile, made from the working file's commands or from the defaults.
inline std::string first_profile_made_text(std::string_view name, bool from_working_file) {
  return "le profil « " + std::string(name) + " » est créé avec " +
         (from_working_file ? "les commandes de commands.json." : "les commandes par défaut.");
}
inline std::string recovered_profile_made_text() {
  return std::string("ses commandes, reprises de commands.json, sont dans le nouveau profil « ") +
         RECOVERED_PROFILE_NAME + " », désormais actif.";
}
inline std::string profile_replaces_text(std::string_view name) {
  return "le profil « " + std::string(name) + " » le remplace.";
}
// Endings of a set-aside profile's notice; `instead` is one of the three texts above.
inline std::string was_active_profile_text(std::string_view instead) {
  return " C'était le profil actif : " + std::string(instead);
}
inline std::string working_commands_kept_text() {
  return std::string(" Les commandes de commands.json sont gardées dans le nouveau profil « ") +
         RECOVERED_PROFILE_NAME + " », désormais actif.";
}
inline std::string no_readable_profile_text(std::string_view instead) {
  return " Faute de profil lisible, " + std::string(instead);
}
// Endings of the working file's notice.
inline std::string first_profile_with_defaults_text(std::string_view name) {
  return " Le profil « " + std::string(name) + " » est créé avec les commandes par défaut.";
}
inline std::string active_profile_commands_used_text(std::string_view name) {
  return " Les commandes du profil actif « " + std::string(name) + " » sont utilisées.";
}
inline constexpr const char* DEFAULT_COMMANDS_USED_TEXT =
    " Les commandes par défaut sont utilisées.";
// Ending of the notice of an active profile found damaged when the list is mirrored into it.
inline constexpr const char* ACTIVE_PROFILE_REWRITTEN_TEXT =
    " Le profil actif est réécrit avec les commandes en cours.";

}  // namespace quorix
