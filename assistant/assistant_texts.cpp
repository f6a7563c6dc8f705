/*
 * Builds the French messages that carry a variable part; the fixed ones are constants in the
 * header. The functions keep no state and return a new string. Models, programs and folders are
 * put in guillemets, while error texts and addresses are inserted as received. Some results are
 * complete lines and others are fragments for another message to wrap, so a change of tag or final
 * punctuation can show in the outer text too.
 */
#include "assistant/assistant_texts.h"

#include "support/text.h"

namespace quorix::assistant {

// The 45 seconds are part of the wording and are not read from the client's limits, so the two
// have to be changed together.
std::string ai_reply_timeout(std::string_view model) {
  return "[Erreur] Ollama est bien lancé, mais la génération de la réponse a pris plus de 45 "
         "secondes avec le modèle " +
         in_guillemets(model) +
         ". Essaie un modèle plus léger (llama3.2) ou réduis la taille de tes connaissances "
         "personnalisées dans les réglages avancés.";
}

// The error lands inside parentheses, so it reads best as a fragment without a final full stop,
// such as "statut HTTP 500".
std::string ai_reply_network_error(std::string_view error) {
  return "[Erreur] Impossible de contacter Ollama (" + std::string(error) +
         "). Vérifie qu'Ollama est lancé et que le modèle est installé.";
}

// Adds the tag itself, so the error passed in should not already start with it.
std::string ai_reply_failure(std::string_view error) {
  return std::string(AI_ERROR_TAG) + " " + std::string(error);
}

std::string http_status_text(int status, std::optional<std::string_view> explanation) {
  std::string text = "statut HTTP " + std::to_string(status);
  // Status 404 with "not found" gives "statut HTTP 404 : not found"; without an explanation the
  // colon is left out as well.
  if (explanation) text += " : " + std::string(*explanation);
  return text;
}

std::string invalid_model_id_text(std::string_view model) {
  return "Identifiant de modèle invalide : " + in_guillemets(model);
}

std::string assistant_download_refused_text(std::string_view url) {
  // The view is copied into a string because operator+ does not join a std::string and a
  // string_view.
  return "Téléchargement non pris en charge pour l'assistant : " + std::string(url);
}

std::string cannot_start_program_text(std::string_view program) {
  return "Impossible de lancer " + in_guillemets(program);
}

std::string uninstall_model_tool_missing_text(std::string_view model_id) {
  return "[Erreur] Ollama introuvable, impossible de désinstaller " + in_guillemets(model_id) + ".";
}

std::string model_uninstalled_text(std::string_view model_id) {
  return "Modèle " + in_guillemets(model_id) + " désinstallé, espace disque libéré.";
}

std::string uninstall_model_refused_text(std::string_view model_id, std::string_view error) {
  return "[Erreur] Impossible de désinstaller " + in_guillemets(model_id) + " : " +
         std::string(error);
}

std::string uninstall_model_failed_text(std::string_view model_id, std::string_view error) {
  return "[Erreur] Désinstallation de " + in_guillemets(model_id) + " : " + std::string(error);
}

std::string auto_install_unavailable_text(std::string_view download_page) {
  return "Installation automatique disponible uniquement sous Windows. Télécharge Ollama "
         "manuellement depuis " +
         std::string(download_page);
}

std::string installer_progress_text(long long downloaded_mb, long long total_mb) {
  std::string text = "Téléchargement... " + std::to_string(downloaded_mb);
  // Any negative total counts as unknown: 120 and -1 give "Téléchargement... 120 Mo", 120 and 700
  // give "Téléchargement... 120 / 700 Mo".
  if (total_mb >= 0) text += " / " + std::to_string(total_mb);
  return text + " Mo";
}

std::string installer_temp_file_failed_text(std::string_view folder) {
  return "Impossible de créer le fichier temporaire de l'installeur dans " + in_guillemets(folder);
}

std::string install_error_text(std::string_view error) {
  // Without brackets this does not contain AI_ERROR_TAG, so a search for the tag will not find it.
  return "Erreur : " + std::string(error);
}

std::string manual_install_hint_text(std::string_view download_page) {
  return "Tu peux aussi installer Ollama manuellement depuis " + std::string(download_page);
}

std::string server_started_pulling_text(std::string_view model) {
  return "Ollama est démarré. Téléchargement du modèle " + in_guillemets(model) + " choisi...";
}

std::string pull_tool_missing_text(std::string_view download_page) {
  return "Ollama introuvable sur cette machine. Installe-le depuis " + std::string(download_page) +
         ", puis relance cette application.";
}

std::string pull_tool_gone_text(std::string_view download_page) {
  return "Ollama introuvable. Installe-le depuis " + std::string(download_page);
}

std::string pull_exit_code_text(int code) {
  return "Le processus a échoué (code " + std::to_string(code) +
         "). Vérifie ta connexion internet.";
}

std::string manual_step_install_text(std::string_view download_page) {
  // "/linux" is appended directly, so the page's address must come without a final slash.
  return "Installe Ollama pour Linux en suivant les instructions de " + std::string(download_page) +
         "/linux (paquet de ta distribution ou installation officielle).";
}

std::string uninstaller_failed_text(std::string_view error) {
  // The bracket closes after "désinstallation", so this prefix does not match AI_ERROR_TAG either;
  // the data removal text below shares it.
  return "[Erreur désinstallation] Désinstalleur Ollama : " + std::string(error);
}

std::string server_data_removal_failed_text(std::string_view error) {
  return "[Erreur désinstallation] Suppression des données Ollama : " + std::string(error);
}

}  // namespace quorix::assistant
