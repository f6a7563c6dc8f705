#pragma once
// What the speech output says to the player, in one place: why nothing is spoken, the failures
// of a synthesis, the engine's and voices' installation texts (refusals, progress pushed to the
// page, journal lines) and the sentence a voice is tried with. Tests compare against these, so
// a wording changes here and nowhere else.
#include <string>
#include <string_view>

namespace quorix::speech {

// --- Saying one text

inline constexpr const char* PIPER_ERROR_NO_VOICE =
    "Aucune voix Piper sélectionnée (voir Réglages > Moteur vocal).";
inline constexpr const char* PIPER_ERROR_NOT_INSTALLED =
    "Piper n'est pas installé (voir Réglages > Moteur vocal).";
inline constexpr const char* PIPER_ERROR_SYNTHESIS_FAILED =
    "La génération audio par Piper a échoué.";
// A failure that carries no text of its own.
inline constexpr const char* SPEECH_UNKNOWN_ERROR_TEXT = "erreur inconnue";
// "Voix Piper « {voice_id} » non téléchargée."
std::string piper_error_voice_missing(std::string_view voice_id);
// The activity-log line of a failed item: "[Erreur voix] {error}".
std::string speech_error_log_line(std::string_view error);
// The one line said when nothing can be spoken (no voice, no engine, voice not downloaded).
std::string speech_off_log_line(std::string_view reason);

// --- Installing the engine and its voices: refusals of the panel's requests

inline constexpr const char* PIPER_ERROR_UNKNOWN_VOICE = "Voix Piper inconnue.";
inline constexpr const char* PIPER_ERROR_ENGINE_FIRST = "Installe d'abord le moteur Piper.";
inline constexpr const char* PIPER_ERROR_NO_VOICE_SELECTED = "Aucune voix Piper sélectionnée.";
inline constexpr const char* PIPER_ERROR_INSTALL_RUNNING = "Installation de Piper déjà en cours.";
inline constexpr const char* PIPER_ERROR_VOICE_RUNNING =
    "Téléchargement de cette voix déjà en cours.";
inline constexpr const char* PIPER_ERROR_NOT_STARTED =
    "Le téléchargement n'a pas pu démarrer (l'application se ferme-t-elle ?).";

// --- Installing the engine: progress pushed to the page, journal lines

inline constexpr const char* PIPER_LOOKING_FOR_RELEASE_TEXT =
    "Recherche de la dernière version de Piper...";
inline constexpr const char* PIPER_DOWNLOADING_TEXT = "Téléchargement de Piper...";
inline constexpr const char* PIPER_EXTRACTING_TEXT = "Extraction...";
inline constexpr const char* PIPER_INSTALLED_PROGRESS_TEXT = "Piper installé avec succès.";
inline constexpr const char* PIPER_INSTALLED_LOG_TEXT = "Piper (moteur vocal neuronal) installé.";
inline constexpr const char* PIPER_RELEASE_UNREADABLE_TEXT =
    "Réponse illisible de GitHub (JSON invalide).";

// "[Erreur Piper] Installation : {error}"
std::string piper_install_failed_text(std::string_view error);
std::string piper_release_status_text(int status);
// No asset of the release fits the system ("Windows" or "Linux").
std::string piper_no_asset_text(std::string_view system_name);
std::string piper_no_digest_text(std::string_view asset_name);
std::string piper_wrong_size_text(std::string_view asset_name, unsigned long long size_bytes,
                                  unsigned long long expected_bytes);
std::string piper_wrong_digest_text(std::string_view asset_name);
std::string piper_engine_not_in_archive_text(std::string_view exe_name);
std::string piper_cannot_move_text(std::string_view error);
std::string piper_voices_dir_failed_text(std::string_view error);

// --- The voices: progress pushed to the page, journal lines

// "Téléchargement de {file}..."
std::string voice_file_downloading_text(std::string_view file);
std::string voice_part_rename_failed_text(std::string_view part_name, std::string_view error);
std::string voice_downloaded_text(std::string_view label);
std::string voice_download_failed_text(std::string_view voice_id, std::string_view error);
std::string voice_deleted_text(std::string_view label);
std::string voice_delete_failed_text(std::string_view error);

// The sentence a voice is tried with.
std::string piper_test_sentence(std::string_view ai_name);

}  // namespace quorix::speech
