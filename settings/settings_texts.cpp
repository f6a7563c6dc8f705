/*
 * Builds the French texts whose wording depends on a value: each function joins fixed words with
 * the name, path, count or error it is given and returns a new string. Arguments are neither
 * checked nor shortened, so an empty one leaves a gap in the sentence. Some results are whole
 * sentences, others are fragments without a capital or full stop, made to stand inside another
 * text.
 */
#include "settings/settings_texts.h"

#include "support/text.h"

namespace quorix::settings {

std::string mic_selected_text(std::string_view name) {
  return "Micro sélectionné : " + std::string(name);
}

std::string mic_not_found_text(std::string_view name) {
  return "[Avertissement] Micro sélectionné introuvable (" + std::string(name) +
         "), retour au périphérique par défaut.";
}

std::string unnamed_device_text(int index) {
  // The index is shown as given, with no offset: 0 gives "Périphérique 0".
  return "Périphérique " + std::to_string(index);
}

std::string device_list_failed_text(std::string_view error) {
  return "[Erreur micro] Impossible de lister les périphériques audio : " + std::string(error);
}

std::string mic_monitor_failed_text(std::string_view error) {
  return "[Erreur micro] Impossible de surveiller le niveau du micro : " + std::string(error);
}

std::string dialog_failed_text(std::string_view reason) {
  return "Boîte de dialogue impossible à ouvrir : " + std::string(reason);
}

std::string exported_log_text(std::string_view shown_path) {
  return "Configuration exportée vers " + std::string(shown_path) + ".";
}

std::string imported_log_text(std::string_view shown_path, std::string_view detail) {
  return "Configuration importée depuis " + std::string(shown_path) + " (" + std::string(detail) +
         ").";
}

// A fragment for the `detail` of imported_log_text, with one form for singular and plural: a count
// of 3 gives "3 profil(s)".
std::string imported_profiles_text(std::size_t count) {
  return std::to_string(count) + " profil(s)";
}

std::string import_cancelled_text(std::string_view error) {
  // The full stop is added here, so `error` has to come without one, as the text of
  // profile_file_gone_text does.
  return "Import annulé, aucun fichier n'a été modifié : " + std::string(error) + ".";
}

std::string active_profile_sync_failed_text(std::string_view error) {
  return "[Erreur] Synchronisation du profil actif après import : " + std::string(error);
}

// `problem` is a fragment such as BOM_PROBLEM_TEXT; the full stop after it comes from here.
std::string not_valid_json_text(std::string_view name, std::string_view problem) {
  return in_guillemets(name) + " n'est pas un JSON valide : " + std::string(problem) +
         ". Aucun fichier n'a été modifié.";
}

std::string too_many_profiles_text(std::size_t max_profiles) {
  return "Archive refusée : plus de " + std::to_string(max_profiles) + " profils.";
}

// The number is printed straight before "Mo", so a limit held in bytes has to be converted by the
// caller.
std::string config_too_large_text(std::uint64_t max_megabytes) {
  return "Archive refusée : plus de " + std::to_string(max_megabytes) +
         " Mo de configuration une fois décompressée.";
}

std::string config_entry_too_large_text(std::string_view entry, std::uint64_t max_megabytes) {
  return "Archive refusée : l'entrée " + in_guillemets(entry) + " dépasse " +
         std::to_string(max_megabytes) + " Mo une fois décompressée.";
}

std::string export_write_failed_text(std::string_view path, std::string_view error) {
  return "Impossible d'écrire " + in_guillemets(path) + " : " + std::string(error);
}

std::string profile_file_gone_text(std::string_view profile_id) {
  return "le fichier du profil " + in_guillemets(profile_id) + " n'existe plus";
}

std::string staged_file_unwritable_text(std::string_view relative, std::string_view error) {
  return "le fichier " + in_guillemets(relative) + " ne peut pas être écrit (" +
         std::string(error) + ")";
}

std::string staged_file_unreplaceable_text(std::string_view relative, std::string_view error) {
  return in_guillemets(relative) + " ne peut pas être remplacé (" + std::string(error) + ")";
}

std::string staged_files_unconfirmed_text(std::string_view error) {
  return "les fichiers importés ne sont pas confirmés sur le disque (" + std::string(error) + ")";
}

std::string csv_too_many_rows_text(std::size_t max_rows) {
  return "Le fichier a plus de " + std::to_string(max_rows) + " lignes.";
}

std::string csv_unknown_type_text(std::string_view type) {
  return "type " + in_guillemets(type) + " inconnu (commande ou section)";
}

std::string csv_no_keys_text(std::string_view phrase) {
  return in_guillemets(phrase) + " n'a pas de touches";
}

std::string csv_hold_read_as_no_text(std::string_view hold) {
  return "maintien " + in_guillemets(hold) + " lu comme « non »";
}

std::string csv_count_read_as_one_text(std::string_view count) {
  return "répétitions " + in_guillemets(count) + " lues comme 1";
}

// `count` is the value after clamping, not the one in the row: 80 brought down to 50 reads
// "répétitions ramenées à 50 (1 à 50)". The bounds are fixed text and have to follow the limits in
// use.
std::string csv_count_clamped_text(std::int64_t count) {
  return "répétitions ramenées à " + std::to_string(count) + " (1 à 50)";
}

// The 0,1 s is part of the text, so a change of the default delay has to be repeated here.
std::string csv_delay_read_as_default_text(std::string_view delay) {
  return "délai " + in_guillemets(delay) + " lu comme 0,1 s";
}

// Both arguments are views, so swapping them still compiles: the key comes first, then the phrase.
std::string csv_unknown_key_text(std::string_view key, std::string_view phrase) {
  return "touche inconnue " + in_guillemets(key) + " dans " + in_guillemets(phrase);
}

}  // namespace quorix::settings
