#pragma once
// What start-up tells the player: the dependency check's lines (on the splash and in the
// journal), its failures, and the last line before the panel opens.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorix {

// ---- The dependency check, line by line
inline constexpr const char* CHECK_STARTED_TEXT = "Vérification des dépendances...";
inline std::string check_component_text(std::string_view label) {
  return "Vérification : " + std::string(label);
}
// The label of a component whose installed version is too new for the program.
inline std::string incompatible_version_label(std::string_view label, std::string_view version) {
  return std::string(label) + " (version " + std::string(version) + " incompatible)";
}
inline std::string component_unavailable_text(std::string_view label, std::string_view cause) {
  return "Indisponible : " + std::string(label) + " — " + std::string(cause);
}
inline constexpr const char* ALL_PRESENT_TEXT = "Dépendances déjà installées.";
inline std::string some_unavailable_text(std::size_t count) {
  return "Dépendances installées ; " + std::to_string(count) +
         " composant(s) indisponible(s) dans cette session.";
}
inline std::string missing_count_text(std::size_t count) {
  return std::to_string(count) + " dépendance(s) manquante(s), installation...";
}
inline std::string installing_text(std::string_view label) {
  return "Installation : " + std::string(label) + "...";
}
inline constexpr const char* NO_INSTALLER_TEXT = "aucun installateur pour ce composant";
inline constexpr const char* UNKNOWN_ERROR_TEXT = "erreur inconnue";
inline std::string installed_text(std::string_view label) {
  return "Installé : " + std::string(label);
}
inline std::string install_failed_text(std::string_view label) {
  return "Échec de l'installation : " + std::string(label);
}
// The error stream's line for one failed installation.
inline std::string install_failed_detail_text(std::string_view name, std::string_view error) {
  return "[Erreur] Échec de l'installation de " + std::string(name) + " : " + std::string(error);
}
inline std::string installs_failed_text(std::string_view labels) {
  return "Échec d'installation : " + std::string(labels);
}
inline constexpr const char* ALL_INSTALLED_TEXT = "Dépendances installées avec succès.";

// ---- After the check
inline std::string facilities_import_failed_text(std::string_view what) {
  return "[Erreur] Import des dépendances : " + std::string(what);
}
inline std::string check_failed_text(std::string_view what) {
  return "[Erreur] Vérification des dépendances : " + std::string(what);
}
// The journal's line when some could not be installed; `command` installs them by hand.
inline std::string dependencies_missing_text(std::string_view command) {
  return "Certaines dépendances n'ont pas pu être installées. Réessaie de relancer l'application, "
         "ou installe-les manuellement avec : " +
         std::string(command);
}
// The same on the error stream, when the program cannot start without them.
inline std::string dependencies_missing_stop_text(std::string_view command) {
  return "[Erreur] Certaines dépendances n'ont pas pu être installées. Essaie manuellement : " +
         std::string(command);
}
inline constexpr const char* LOADING_TEXT = "Chargement de l'application...";

}  // namespace quorix
