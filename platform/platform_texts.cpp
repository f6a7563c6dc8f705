/*
 * Builds the French failure sentences that carry a value, such as a program, an address or a
 * number. Each function depends on its arguments alone and returns a new string, so the caller may
 * release what it passed. Views are copied into std::string where they are joined directly,
 * because the + used here does not take a string_view.
 */
#include "platform/platform_texts.h"

#include "support/text.h"

namespace quorix {

// The sentence names the program, not the argument at fault, which the caller does not pass.
std::string invalid_argument_text(std::string_view program) {
  return "Argument invalide (caractère nul) pour " + in_guillemets(program);
}

// Takes the variable's name alone, so its value does not appear in the message.
std::string invalid_environment_text(std::string_view name) {
  return "Variable d'environnement invalide : " + in_guillemets(name);
}

std::string program_not_found_text(std::string_view program) {
  return "Programme introuvable : " + in_guillemets(program);
}

std::string cannot_start_text(std::string_view program, std::string_view reason) {
  return "Impossible de lancer " + in_guillemets(program) + " : " + std::string(reason);
}

// The duration comes already formatted as text; only the unit is added here.
std::string process_timed_out_text(std::string_view program, std::string_view seconds) {
  return in_guillemets(program) + " n'a pas terminé dans le délai de " + std::string(seconds) +
         " s et a été arrêté.";
}

std::string unsupported_address_text(std::string_view url) {
  return "Adresse non prise en charge (http:// ou https:// attendu) : " + in_guillemets(url);
}

std::string invalid_address_text(std::string_view url) {
  return "Adresse invalide : " + in_guillemets(url);
}

std::string invalid_header_text(std::string_view name) {
  return "En-tête HTTP invalide : " + in_guillemets(name);
}

// The figure shown is the limit that was passed, not the size of the response.
std::string response_too_large_text(std::string_view url, std::size_t max_bytes) {
  return "Réponse trop volumineuse de " + std::string(url) + " (plus de " +
         std::to_string(max_bytes) + " octets)";
}

std::string response_incomplete_text(std::string_view url) {
  return "Réponse incomplète de " + std::string(url) + " : la connexion s'est fermée avant la fin";
}

std::string download_cancelled_text(std::string_view url) {
  return "Téléchargement annulé : " + std::string(url);
}

std::string http_status_failure_text(int status, std::string_view url) {
  return "Le serveur a répondu par le statut HTTP " + std::to_string(status) + " pour " +
         std::string(url);
}

std::string no_http_response_text(std::string_view url) {
  return "Aucune réponse HTTP de " + std::string(url);
}

std::string missing_component_text(std::string_view component) {
  return "Le module " + std::string(component) + " est manquant.";
}

std::string model_folder_name_unusable_text(std::string_view folder) {
  return "Le dossier du modèle " + in_guillemets(folder) +
         " a un nom que la reconnaissance vocale ne sait pas ouvrir : placez le modèle dans un "
         "dossier au nom sans caractères spéciaux";
}

std::string model_not_created_from_text(std::string_view folder) {
  return "Échec de la création du modèle depuis " + in_guillemets(folder);
}

std::string hotkey_empty_part_text(std::string_view hotkey) {
  // The guillemets around the plus sign are part of the literal; only the shortcut goes through
  // in_guillemets.
  return "raccourci " + in_guillemets(hotkey) + " : élément vide autour d'un « + »";
}

// The modifiers listed are fixed text, so a change to the accepted set must be repeated here.
std::string hotkey_not_a_modifier_text(std::string_view hotkey, std::string_view part) {
  return "raccourci " + in_guillemets(hotkey) + " : " + in_guillemets(part) +
         " n'est pas un modificateur (ctrl, shift, alt, win)";
}

std::string hotkey_without_action_text(std::string_view hotkey) {
  return "raccourci " + in_guillemets(hotkey) + " sans action";
}

std::string scan_code_out_of_range_text(int scan_code) {
  return "code de touche hors limites : " + std::to_string(scan_code);
}

// The number keeps its sign, so button -1 is shown as "-1".
std::string negative_joystick_button_text(int button) {
  return "bouton de manette négatif : " + std::to_string(button);
}

}  // namespace quorix
