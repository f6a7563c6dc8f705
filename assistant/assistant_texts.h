#pragma once
// What the assistant says to the player, in one place: the chat's error replies, the journal's
// lines, the progress texts pushed to the page while the server or a model is installed, and
// the server's error texts that those lines carry. Tests compare against these, so a wording
// changes here and nowhere else.
#include <optional>
#include <string>
#include <string_view>

namespace quorix::assistant {

// --- The chat's replies (shown in the chat, recorded in the history)

inline constexpr const char* AI_REPLY_SERVER_NOT_RUNNING =
    "[Erreur] Ollama n'est pas lancé. Ouvre la section « Assistant » et clique sur « Revérifier », "
    "ou démarre Ollama manuellement.";
inline constexpr const char* AI_REPLY_EMPTY = "(réponse vide du modèle)";
// Every error reply starts with it; a reply that holds it is never spoken.
inline constexpr const char* AI_ERROR_TAG = "[Erreur]";
// What the failure reply says of a chat answer without its message or with a content that is
// not text.
inline constexpr const char* CHAT_ANSWER_WITHOUT_MESSAGE_TEXT =
    "réponse du serveur sans « message ».";
inline constexpr const char* CHAT_ANSWER_BAD_CONTENT_TEXT =
    "réponse du serveur illisible (« content »).";

// The reply when the answer did not come within the time-out, `model` being ai_model.
std::string ai_reply_timeout(std::string_view model);
// The reply when the connection failed, the server answered an error status, or another network
// error occurred; `error` is the failure's own text.
std::string ai_reply_network_error(std::string_view error);
// The reply for any other failure (an answer that is not JSON, for example).
std::string ai_reply_failure(std::string_view error);

// --- The server's client: the texts of its errors

inline constexpr const char* NO_MODEL_GIVEN_TEXT = "Aucun modèle indiqué.";
inline constexpr const char* OLLAMA_ANSWER_NOT_JSON_TEXT =
    "Réponse d'Ollama illisible (ce n'est pas du JSON)";
inline constexpr const char* OLLAMA_ANSWER_NOT_OBJECT_TEXT =
    "Réponse d'Ollama inattendue (un objet JSON était attendu)";
inline constexpr const char* OLLAMA_ANSWER_WITHOUT_MESSAGE_TEXT =
    "Réponse d'Ollama sans « message »";
inline constexpr const char* OLLAMA_ANSWER_BAD_CONTENT_TEXT =
    "Réponse d'Ollama inattendue (« content » n'est pas un texte)";

// "statut HTTP {status}", then " : {explanation}" when the server gave one.
std::string http_status_text(int status, std::optional<std::string_view> explanation);
std::string invalid_model_id_text(std::string_view model);
// The replies' own HTTP client carries no download and starts no program.
std::string assistant_download_refused_text(std::string_view url);
std::string cannot_start_program_text(std::string_view program);

// --- The overlay's assistant line

inline constexpr const char* OVERLAY_AI_READY = "prêt";
inline constexpr const char* OVERLAY_AI_MODEL_MISSING = "modèle manquant";
inline constexpr const char* OVERLAY_AI_OFFLINE = "hors ligne";

// --- The server's management: refusals of the panel's requests

inline constexpr const char* INSTALL_ALREADY_RUNNING_TEXT =
    "Une installation d'Ollama est déjà en cours.";
inline constexpr const char* INSTALL_NOT_STARTED_TEXT = "L'installation n'a pas pu démarrer.";
inline constexpr const char* PULL_ALREADY_RUNNING_TEXT =
    "Un téléchargement de modèle est déjà en cours.";
inline constexpr const char* PULL_NOT_STARTED_TEXT =
    "Le téléchargement du modèle n'a pas pu démarrer.";

// --- The server's management: journal lines

inline constexpr const char* AUTOSTART_TRYING_TEXT =
    "Tentative de démarrage automatique d'Ollama...";
inline constexpr const char* AUTOSTART_DONE_TEXT = "Ollama démarré automatiquement avec succès.";

std::string uninstall_model_tool_missing_text(std::string_view model_id);
std::string model_uninstalled_text(std::string_view model_id);
// The tool ran and refused; `error` is what it wrote on its error stream.
std::string uninstall_model_refused_text(std::string_view model_id, std::string_view error);
// The tool could not be run at all.
std::string uninstall_model_failed_text(std::string_view model_id, std::string_view error);

// --- The server's installation and the model's fetch: progress texts pushed to the page

inline constexpr const char* INSTALLER_DOWNLOADING_TEXT =
    "Téléchargement de l’installeur Ollama...";
inline constexpr const char* INSTALLER_STARTING_TEXT =
    "Lancement de l’installeur... suis les étapes affichées à l’écran si besoin.";
inline constexpr const char* SERVER_WAIT_TEXT =
    "En attente du démarrage d'Ollama (termine l'installation à l'écran si besoin)...";
inline constexpr const char* SERVER_STILL_SILENT_TEXT =
    "Ollama ne répond toujours pas après 5 minutes. Une fois l’installation terminée, clique sur "
    "« Revérifier ».";
inline constexpr const char* INSTALLER_SIGNATURE_REFUSED_TEXT =
    "la signature de l'installeur téléchargé n'a pas pu être vérifiée, il n'a pas été lancé.";

std::string auto_install_unavailable_text(std::string_view download_page);
// "Téléchargement... {mo} / {total_mo} Mo", or without the total when it is not known (-1).
std::string installer_progress_text(long long downloaded_mb, long long total_mb);
std::string installer_temp_file_failed_text(std::string_view folder);
// "Erreur : {error}", the installation's and the fetch's failure line.
std::string install_error_text(std::string_view error);
std::string manual_install_hint_text(std::string_view download_page);
std::string server_started_pulling_text(std::string_view model);
std::string pull_tool_missing_text(std::string_view download_page);
std::string pull_tool_gone_text(std::string_view download_page);
std::string pull_exit_code_text(int code);

// The steps shown instead of the installation button where the program cannot install the
// server itself.
inline constexpr const char* MANUAL_STEP_START_TEXT =
    "Démarre le serveur : « ollama serve » dans un terminal, ou le service « ollama » s'il a été "
    "installé.";
inline constexpr const char* MANUAL_STEP_RECHECK_TEXT =
    "Clique sur « Revérifier » : le modèle choisi pourra alors être téléchargé.";
std::string manual_step_install_text(std::string_view download_page);

// --- The server's removal from Windows (reset)

inline constexpr const char* SERVER_STOPPING_TEXT = "Arrêt du service Ollama...";
inline constexpr const char* UNINSTALLER_NOT_FOUND_TEXT =
    "Désinstalleur Ollama introuvable automatiquement. Désinstalle-le manuellement via "
    "Paramètres Windows > Applications si besoin.";
inline constexpr const char* UNINSTALLER_STARTING_TEXT = "Lancement du désinstalleur Ollama...";
inline constexpr const char* SERVER_DATA_REMOVED_TEXT =
    "Dossier de données Ollama supprimé (modèles inclus).";
std::string uninstaller_failed_text(std::string_view error);
std::string server_data_removal_failed_text(std::string_view error);

}  // namespace quorix::assistant
