/*
 * Joins fixed French wording with the values a caller passes and returns each message as a new
 * string; no state is kept between calls. Some functions build whole sentences, others return
 * fragments without a capital or a full stop, meant to be set inside a longer message. Quoted
 * names and paths go through in_guillemets, so they look alike everywhere. Refused links share
 * link_refused, damaged archives share archive_damaged_text and failed writes share
 * write_failed_text: a change in one of these shows in the messages built on it.
 */
#include "maintenance/maintenance_texts.h"

#include "maintenance/download.h"
#include "support/text.h"

namespace quorix::maintenance {

namespace {

// The link is the subject of the sentence, so `why` must be a predicate that brings its own full
// stop: "passe par un lien." gives "Archive refusée : le lien « a » passe par un lien.".
std::string link_refused(std::string_view link, std::string_view why) {
  return "Archive refusée : le lien " + in_guillemets(link) + " " + std::string(why);
}

}  // namespace

std::string cannot_write_file_text(std::string_view path) {
  return "Impossible d'écrire le fichier " + in_guillemets(path);
}

std::string cannot_write_text(std::string_view path) {
  return "Impossible d'écrire " + in_guillemets(path);
}

std::string write_failed_text(std::string_view path) {
  return "Écriture impossible dans " + in_guillemets(path);
}

// Built on write_failed_text so that both messages keep the same beginning. The question mark
// matters: a full disk is offered as a possible cause, not stated as a fact.
std::string write_failed_disk_full_text(std::string_view path) {
  return write_failed_text(path) + " (disque plein ?)";
}

std::string cannot_read_file_text(std::string_view path) {
  return "Impossible de lire le fichier " + in_guillemets(path);
}

std::string read_failed_text(std::string_view path) {
  return "Lecture impossible de " + in_guillemets(path);
}

// Exact byte counts keep even a shortfall of one byte visible: 1048575 of 1048576 would look
// complete once rounded to megabytes.
std::string download_incomplete_text(std::uint64_t downloaded, std::uint64_t total) {
  return "Téléchargement incomplet : " + std::to_string(downloaded) + " octet(s) reçu(s) sur " +
         std::to_string(total) + " annoncé(s) par le serveur.";
}

// The unit is written once, after the total, so the first amount stands without one.
std::string download_progress_text(std::uint64_t downloaded, std::uint64_t total) {
  return "Téléchargement... " + format_megabytes(downloaded) + " / " + format_megabytes(total) +
         " Mo";
}

std::string archive_unreadable_text(std::string_view file_name) {
  return "Archive illisible " + in_guillemets(file_name) + ".";
}

std::string archive_unknown_format_text(std::string_view file_name) {
  return "Archive illisible " + in_guillemets(file_name) +
         " : format non reconnu (ZIP ou tar.gz attendu).";
}

std::string archive_too_many_entries_text(std::uint64_t max_entries) {
  return "Archive refusée : plus de " + std::to_string(max_entries) + " entrées.";
}

// The number is printed as given, next to "Mo": a limit held in bytes has to be converted before
// the call.
std::string archive_too_large_text(std::uint64_t max_megabytes) {
  return "Archive refusée : plus de " + std::to_string(max_megabytes) +
         " Mo une fois décompressée.";
}

std::string entry_outside_folder_text(std::string_view entry) {
  return "Archive refusée : l'entrée " + in_guillemets(entry) +
         " sortirait du dossier d'extraction.";
}

std::string entry_through_link_text(std::string_view entry) {
  return "Entrée d'archive refusée (passe par un lien ou un fichier) : " + in_guillemets(entry);
}

std::string entry_conflicts_with_folder_text(std::string_view entry) {
  return "Entrée d'archive en conflit avec un dossier : " + in_guillemets(entry);
}

std::string folder_create_failed_text(std::string_view folder, std::string_view error) {
  return "Impossible de créer le dossier " + in_guillemets(folder) + " : " + std::string(error);
}

// Names two places: `path` is where the write failed, and the name inside the archive follows in
// parentheses.
std::string entry_write_failed_text(std::string_view path, std::string_view entry) {
  return write_failed_text(path) + " (" + in_guillemets(entry) + ")";
}

// The reason is a temporary string passed as a view. It lives until the full expression ends, so
// link_refused can still read it.
std::string link_points_outside_text(std::string_view link, std::string_view target) {
  return link_refused(link, "pointe hors du dossier (" + in_guillemets(target) + ").");
}

std::string link_create_failed_text(std::string_view link, std::string_view error) {
  return "Impossible de créer le lien " + in_guillemets(link) + " : " + std::string(error);
}

std::string copy_failed_text(std::string_view entry, std::string_view error) {
  return "Impossible de copier " + in_guillemets(entry) + " : " + std::string(error);
}

std::string hard_link_not_a_file_text(std::string_view link) {
  return link_refused(link, "ne désigne pas un fichier de l'archive.");
}

std::string hard_link_through_link_text(std::string_view link) {
  return link_refused(link, "passe par un lien.");
}

std::string link_unresolved_text(std::string_view link) {
  return link_refused(link, "ne se résout pas.");
}

// Same refusal as link_points_outside_text, but without naming a target.
std::string link_resolves_outside_text(std::string_view link) {
  return link_refused(link, "pointe hors du dossier.");
}

std::string extraction_folder_missing_text(std::string_view folder) {
  return "Dossier d'extraction introuvable : " + in_guillemets(folder);
}

std::string extraction_failed_text(std::string_view error) {
  return "Extraction impossible : " + std::string(error);
}

// Adds the final full stop itself, so `detail` must come without one, as the *_DETAIL constants
// do: "archive tronquée" gives "Archive tar endommagée : archive tronquée.".
std::string archive_damaged_text(std::string_view damaged_text, std::string_view detail) {
  return std::string(damaged_text) + " : " + std::string(detail) + ".";
}

// Returns a fragment that can serve as the `detail` of archive_damaged_text, hence no full stop:
// "taille incohérente" becomes "taille incohérente pour « a.txt »".
std::string detail_for_entry_text(std::string_view detail, std::string_view entry) {
  return std::string(detail) + " pour " + in_guillemets(entry);
}

std::string link_too_long_detail(std::string_view entry) {
  return "lien trop long " + in_guillemets(entry);
}

std::string compressed_data_unreadable_text(std::string_view damaged_text,
                                            std::optional<std::string_view> zlib_message) {
  std::string detail = COMPRESSED_DATA_UNREADABLE_DETAIL;
  // Tests whether a message is present, not whether it has text: nullopt leaves the parentheses
  // out, while an empty message would still add " ()".
  if (zlib_message) detail += " (" + std::string(*zlib_message) + ")";
  return archive_damaged_text(damaged_text, detail);
}

std::string zip_entry_encrypted_text(std::string_view entry) {
  return "Archive ZIP refusée : l'entrée " + in_guillemets(entry) + " est chiffrée.";
}

std::string zip_method_unsupported_text(int method, std::string_view entry) {
  return "Archive ZIP refusée : méthode de compression " + std::to_string(method) +
         " non prise en charge (" + in_guillemets(entry) + ").";
}

std::string archive_write_failed_at_text(std::string_view path) {
  return "Écriture de l'archive impossible : " + in_guillemets(path) + ".";
}

// Without a full stop, so that it also reads well as the `error` of patch_notes_read_failed_text.
std::string patch_notes_not_a_file_text(std::string_view file_name) {
  return in_guillemets(file_name) + " n'est pas un fichier lisible";
}

// The file name is part of the wording here, whereas patch_notes_not_a_file_text takes it as a
// parameter; renaming the file means changing this line too.
std::string patch_notes_read_failed_text(std::string_view error) {
  return "[Erreur] Lecture de patch_maj.txt : " + std::string(error);
}

// A lower-case fragment that fits after the colon of update_check_failed_text: "Vérification de
// mise à jour impossible : le serveur a répondu 404".
std::string update_server_status_text(int status) {
  return "le serveur a répondu " + std::to_string(status);
}

std::string update_check_failed_text(std::string_view error) {
  return "Vérification de mise à jour impossible : " + std::string(error);
}

// The three parameters have the same type, so swapping `remote` and `local` would compile and log
// the versions the wrong way round. The quotes make an empty version visible as ''.
std::string update_manifest_read_log_text(std::string_view url, std::string_view remote,
                                          std::string_view local) {
  return "[Info] Check MAJ : manifest lu (" + std::string(url) + ") → version distante='" +
         std::string(remote) + "', version locale='" + std::string(local) + "'.";
}

// The "v" is added here, so `version` must come without it: "1.2" gives "v1.2", but "v1.2" would
// give "vv1.2".
std::string new_version_log_text(std::string_view version) {
  return "[Info] Nouvelle version disponible : v" + std::string(version) + ".";
}

// No full stop is added, since an error such as NO_BROWSER_TEXT already ends with one.
std::string open_update_url_failed_text(std::string_view error) {
  return "[Erreur] Impossible d'ouvrir le lien de mise à jour : " + std::string(error);
}

}  // namespace quorix::maintenance
