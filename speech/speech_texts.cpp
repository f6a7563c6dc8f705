/*
 * Builds the French sentences whose wording depends on a value, such as a voice, a file name, a
 * size or an underlying error. The functions are independent and stateless: each one joins fixed
 * text with its arguments and returns a new string. Arguments go in unchecked, so the caller
 * supplies wording and punctuation that fit.
 */
#include "speech/speech_texts.h"

#include "support/text.h"

namespace quorix::speech {

std::string piper_error_voice_missing(std::string_view voice_id) {
  return "Voix Piper " + in_guillemets(voice_id) + " non téléchargée.";
}

std::string speech_error_log_line(std::string_view error) {
  // The view is copied into a string before it is joined. With the worker's fallback text the line
  // reads "[Erreur voix] erreur inconnue".
  return "[Erreur voix] " + std::string(error);
}

std::string speech_off_log_line(std::string_view reason) {
  // The reason must be a full sentence with its own full stop, because another sentence follows
  // directly. PIPER_ERROR_NOT_INSTALLED fits.
  return "[Info] Sortie vocale désactivée : " + std::string(reason) +
         " Réponses, confirmations et annonces restent muettes jusqu'à l'installation du moteur "
         "Piper et d'une voix (Réglages > Moteur vocal).";
}

std::string piper_install_failed_text(std::string_view error) {
  // No full stop is added: the error brings its own ending.
  return "[Erreur Piper] Installation : " + std::string(error);
}

std::string piper_release_status_text(int status) {
  return "GitHub a répondu par le statut HTTP " + std::to_string(status) + ".";
}

std::string piper_no_asset_text(std::string_view system_name) {
  // The name lands mid-sentence: "Windows" gives "Version Windows de Piper introuvable...".
  return "Version " + std::string(system_name) +
         " de Piper introuvable dans la dernière publication GitHub (sa structure a peut-être "
         "changé).";
}

std::string piper_no_digest_text(std::string_view asset_name) {
  return "Aucune empreinte SHA-256 connue pour " + in_guillemets(asset_name) +
         " : installation refusée, un programme téléchargé n'est jamais lancé sans "
         "vérification.";
}

std::string piper_wrong_size_text(std::string_view asset_name, unsigned long long size_bytes,
                                  unsigned long long expected_bytes) {
  // Both sizes have the same type, so swapped arguments would still compile. The received size
  // comes first: 10 and 20 give "(10 octets au lieu de 20)".
  return "Taille de " + in_guillemets(asset_name) + " incorrecte (" + std::to_string(size_bytes) +
         " octets au lieu de " + std::to_string(expected_bytes) + ") : archive refusée.";
}

std::string piper_wrong_digest_text(std::string_view asset_name) {
  return "Empreinte SHA-256 de " + in_guillemets(asset_name) + " incorrecte : archive refusée.";
}

std::string piper_engine_not_in_archive_text(std::string_view exe_name) {
  // The name opens the sentence and keeps its own case.
  return std::string(exe_name) + " introuvable dans l'archive téléchargée.";
}

std::string piper_cannot_move_text(std::string_view error) {
  return "Impossible de mettre Piper en place : " + std::string(error);
}

std::string piper_voices_dir_failed_text(std::string_view error) {
  return "Impossible de créer le dossier des voix : " + std::string(error);
}

std::string voice_file_downloading_text(std::string_view file) {
  return "Téléchargement de " + std::string(file) + "...";
}

std::string voice_part_rename_failed_text(std::string_view part_name, std::string_view error) {
  return "Impossible de renommer " + in_guillemets(part_name) + " : " + std::string(error);
}

std::string voice_downloaded_text(std::string_view label) {
  return "Voix Piper " + in_guillemets(label) + " téléchargée.";
}

std::string voice_download_failed_text(std::string_view voice_id, std::string_view error) {
  // This takes the voice's id, while the success text takes its label.
  return "[Erreur Piper] Téléchargement de la voix " + in_guillemets(voice_id) + " : " +
         std::string(error);
}

std::string voice_deleted_text(std::string_view label) {
  return "Voix Piper " + in_guillemets(label) + " supprimée.";
}

std::string voice_delete_failed_text(std::string_view error) {
  return "[Erreur Piper] Suppression de la voix : " + std::string(error);
}

std::string piper_test_sentence(std::string_view ai_name) {
  // An empty name would leave "je suis , prêt".
  return "Bonjour, je suis " + std::string(ai_name) + ", prêt à vous accompagner dans le vaisseau.";
}

}  // namespace quorix::speech
