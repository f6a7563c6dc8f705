#pragma once
// What the settings say to the player, in one place: the microphone's choice, the backups'
// export and import (dialogs, refusals, journal lines), the spreadsheet import's notes, and the
// profiles' and staged files' errors. Tests compare against these, so a wording changes here
// and nowhere else.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorix::settings {

// --- The microphone (journal lines)

inline constexpr const char* MIC_DEFAULT_DEVICE_TEXT =
    "Micro : retour au périphérique par défaut du système.";
std::string mic_selected_text(std::string_view name);
std::string mic_not_found_text(std::string_view name);
// A capture device that has no name of its own.
std::string unnamed_device_text(int index);
std::string device_list_failed_text(std::string_view error);
std::string mic_monitor_failed_text(std::string_view error);

// --- Export and import of the configuration

inline constexpr const char* CONFIG_ARCHIVE_FILE_TYPE = "Archives ZIP (*.zip)";
inline constexpr const char* WINDOW_NOT_READY_TEXT = "Fenêtre non initialisée.";
inline constexpr const char* NOTHING_RECOGNISED_TEXT =
    "Aucun fichier de configuration reconnu dans cette archive.";
std::string dialog_failed_text(std::string_view reason);
std::string exported_log_text(std::string_view shown_path);
// `detail`: the files imported, then "{n} profil(s)", separated by ", ".
std::string imported_log_text(std::string_view shown_path, std::string_view detail);
std::string imported_profiles_text(std::size_t count);
std::string import_cancelled_text(std::string_view error);
std::string active_profile_sync_failed_text(std::string_view error);
// Why an imported file is not taken.
std::string not_valid_json_text(std::string_view name, std::string_view problem);
inline constexpr const char* BOM_PROBLEM_TEXT =
    "marque d'ordre des octets (BOM) en tête du fichier";
inline constexpr const char* INVALID_UTF8_PROBLEM_TEXT = "texte UTF-8 invalide";
inline constexpr const char* ARRAY_EXPECTED_PROBLEM_TEXT = "une liste était attendue";
inline constexpr const char* OBJECT_EXPECTED_PROBLEM_TEXT = "un objet était attendu";
inline constexpr const char* OBJECT_OR_ARRAY_EXPECTED_PROBLEM_TEXT =
    "un objet ou une liste était attendu";
// The import's limits.
std::string too_many_profiles_text(std::size_t max_profiles);
std::string config_too_large_text(std::uint64_t max_megabytes);
std::string config_entry_too_large_text(std::string_view entry, std::uint64_t max_megabytes);
std::string export_write_failed_text(std::string_view path, std::string_view error);

// --- Profiles and the files an import replaces

std::string profile_file_gone_text(std::string_view profile_id);
std::string staged_file_unwritable_text(std::string_view relative, std::string_view error);
std::string staged_file_unreplaceable_text(std::string_view relative, std::string_view error);
std::string staged_files_unconfirmed_text(std::string_view error);

// --- The spreadsheet import: why a row is skipped or read otherwise

inline constexpr const char* CSV_NOT_UTF8_TEXT =
    "Le fichier n'est pas en UTF-8 : enregistre-le en « CSV UTF-8 » depuis ton tableur.";
inline constexpr const char* CSV_EMPTY_TEXT = "Le fichier ne contient aucune ligne.";
std::string csv_too_many_rows_text(std::size_t max_rows);
inline constexpr const char* CSV_SECTION_WITHOUT_NAME_TEXT = "section sans nom";
inline constexpr const char* CSV_COMMAND_WITHOUT_PHRASE_TEXT = "commande sans phrase";
std::string csv_unknown_type_text(std::string_view type);
std::string csv_no_keys_text(std::string_view phrase);
std::string csv_hold_read_as_no_text(std::string_view hold);
std::string csv_count_read_as_one_text(std::string_view count);
std::string csv_count_clamped_text(std::int64_t count);
std::string csv_delay_read_as_default_text(std::string_view delay);
inline constexpr const char* CSV_DELAY_CLAMPED_TEXT = "délai ramené entre 0 et 10 s";
std::string csv_unknown_key_text(std::string_view key, std::string_view phrase);

}  // namespace quorix::settings
