#pragma once
// What the maintenance tools say to the player, in one place: the errors of downloads and
// archives (read, written, unpacked), which the installers show after their own prefix, and
// the update check's and patch notes' texts. Tests compare against these, so a wording changes
// here and nowhere else. Paths and names are given as UTF-8 text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorix::maintenance {

// --- Files read and written

std::string cannot_write_file_text(std::string_view path);
std::string cannot_write_text(std::string_view path);
std::string write_failed_text(std::string_view path);
std::string write_failed_disk_full_text(std::string_view path);
std::string cannot_read_file_text(std::string_view path);
std::string read_failed_text(std::string_view path);

// --- Downloads

// "Téléchargement incomplet : {downloaded} octet(s) reçu(s) sur {total} annoncé(s) par le
// serveur."
std::string download_incomplete_text(std::uint64_t downloaded, std::uint64_t total);
// "Téléchargement... {mo} / {total_mo} Mo", the progress text of the installers.
std::string download_progress_text(std::uint64_t downloaded, std::uint64_t total);

// --- Archives: opening, limits, unpacking

std::string archive_unreadable_text(std::string_view file_name);
std::string archive_unknown_format_text(std::string_view file_name);
std::string archive_too_many_entries_text(std::uint64_t max_entries);
std::string archive_too_large_text(std::uint64_t max_megabytes);
std::string entry_outside_folder_text(std::string_view entry);
std::string entry_through_link_text(std::string_view entry);
std::string entry_conflicts_with_folder_text(std::string_view entry);
std::string folder_create_failed_text(std::string_view folder, std::string_view error);
// A file of the archive that could not be written whole (`entry` is its name in the archive).
std::string entry_write_failed_text(std::string_view path, std::string_view entry);
std::string link_points_outside_text(std::string_view link, std::string_view target);
std::string link_create_failed_text(std::string_view link, std::string_view error);
std::string copy_failed_text(std::string_view entry, std::string_view error);
std::string hard_link_not_a_file_text(std::string_view link);
std::string hard_link_through_link_text(std::string_view link);
std::string link_unresolved_text(std::string_view link);
std::string link_resolves_outside_text(std::string_view link);
std::string extraction_folder_missing_text(std::string_view folder);
std::string extraction_failed_text(std::string_view error);

// --- Archives: damaged contents. A damaged archive's text is "{kind} : {detail}.".

inline constexpr const char* TAR_DAMAGED_TEXT = "Archive tar endommagée";
inline constexpr const char* ZIP_DAMAGED_TEXT = "Archive ZIP endommagée";
// "{damaged_text} : {detail}."
std::string archive_damaged_text(std::string_view damaged_text, std::string_view detail);
// "{detail} pour « {entry} »"
std::string detail_for_entry_text(std::string_view detail, std::string_view entry);

inline constexpr const char* FILE_UNREADABLE_DETAIL = "fichier illisible";
inline constexpr const char* COMPRESSED_DATA_UNREADABLE_DETAIL = "données compressées illisibles";
inline constexpr const char* ARCHIVE_TRUNCATED_DETAIL = "archive tronquée";
inline constexpr const char* PAX_HEADER_UNREADABLE_DETAIL = "en-tête pax illisible";
inline constexpr const char* PAX_SIZE_UNREADABLE_DETAIL = "taille pax illisible";
inline constexpr const char* HEADER_CHECKSUM_WRONG_DETAIL = "somme de contrôle d'en-tête fausse";
inline constexpr const char* SIZE_UNREADABLE_DETAIL = "taille illisible";
inline constexpr const char* EXTENDED_HEADER_TOO_LONG_DETAIL = "en-tête étendu trop long";
inline constexpr const char* DATA_OUTSIDE_FILE_DETAIL = "données hors du fichier";
inline constexpr const char* READ_FAILED_DETAIL = "lecture impossible";
inline constexpr const char* END_RECORD_MISSING_DETAIL = "fin d'archive introuvable";
inline constexpr const char* ZIP64_END_MISSING_DETAIL = "fin d'archive Zip64 introuvable";
inline constexpr const char* CENTRAL_DIRECTORY_INCONSISTENT_DETAIL =
    "répertoire central incohérent";
inline constexpr const char* CENTRAL_DIRECTORY_UNREADABLE_DETAIL = "répertoire central illisible";
inline constexpr const char* ZIP64_FIELD_INCOMPLETE_DETAIL = "champ Zip64 incomplet";
inline constexpr const char* LOCAL_HEADER_MISSING_DETAIL = "en-tête local introuvable";
inline constexpr const char* SIZE_INCONSISTENT_DETAIL = "taille incohérente";
inline constexpr const char* CONTENT_TOO_LONG_DETAIL = "contenu plus long que prévu";
inline constexpr const char* COMPRESSED_DATA_TRUNCATED_DETAIL = "données compressées tronquées";
inline constexpr const char* CONTENT_TOO_SHORT_DETAIL = "contenu plus court que prévu";
inline constexpr const char* CRC_WRONG_DETAIL = "somme CRC fausse";
std::string link_too_long_detail(std::string_view entry);
// The inflater's failure: "{damaged_text} : données compressées illisibles[ ({zlib_message})]."
std::string compressed_data_unreadable_text(std::string_view damaged_text,
                                            std::optional<std::string_view> zlib_message);

std::string zip_entry_encrypted_text(std::string_view entry);
std::string zip_method_unsupported_text(int method, std::string_view entry);

// --- Archives: memory and writing

inline constexpr const char* INFLATE_NO_MEMORY_TEXT =
    "Mémoire insuffisante pour décompresser l'archive.";
inline constexpr const char* DEFLATE_NO_MEMORY_TEXT = "Mémoire insuffisante pour écrire l'archive.";
inline constexpr const char* ARCHIVE_WRITE_FAILED_TEXT = "Écriture de l'archive impossible.";
inline constexpr const char* ARCHIVE_COMPRESSION_FAILED_TEXT =
    "Compression de l'archive impossible.";
inline constexpr const char* ARCHIVE_TOO_LARGE_FOR_ZIP_TEXT =
    "Archive trop grande pour le format ZIP simple.";
std::string archive_write_failed_at_text(std::string_view path);

// --- Patch notes and the update check

inline constexpr const char* NO_PATCH_NOTES_TEXT =
    "Aucune note de mise à jour disponible pour le moment.";
inline constexpr const char* PATCH_NOTES_UNREADABLE_TEXT =
    "Impossible de lire les notes de mise à jour.";
inline constexpr const char* PATCH_NOTES_NOT_UTF8_TEXT =
    "le fichier n'est pas un texte UTF-8 valide";
std::string patch_notes_not_a_file_text(std::string_view file_name);
// The journal's line when the notes exist but cannot be read.
std::string patch_notes_read_failed_text(std::string_view error);

inline constexpr const char* UPDATE_CHECK_NOT_CONFIGURED_TEXT =
    "Vérification des mises à jour non configurée.";
inline constexpr const char* UPDATE_CHECK_NOT_CONFIGURED_LOG_TEXT =
    "[Info] Vérification des mises à jour non configurée. Aucun serveur de mises à jour n'est "
    "défini pour cette version.";
inline constexpr const char* UPDATE_MANIFEST_NOT_UTF8_TEXT =
    "le manifeste n'est pas un texte UTF-8 valide";
inline constexpr const char* UPDATE_MANIFEST_NOT_OBJECT_TEXT =
    "le manifeste n'est pas un objet JSON";
inline constexpr const char* UP_TO_DATE_LOG_TEXT =
    "[Info] Déjà à jour, aucune mise à jour disponible.";
inline constexpr const char* NO_BROWSER_TEXT = "aucun navigateur n'est disponible.";
std::string update_server_status_text(int status);
// "Vérification de mise à jour impossible : {error}", returned to the page and, after "[Info] ",
// written to the journal.
std::string update_check_failed_text(std::string_view error);
std::string update_manifest_read_log_text(std::string_view url, std::string_view remote,
                                          std::string_view local);
std::string new_version_log_text(std::string_view version);
std::string open_update_url_failed_text(std::string_view error);

}  // namespace quorix::maintenance
