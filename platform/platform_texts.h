#pragma once
// What the portable parts of the platform facilities say when a request fails, in one place:
// each subsystem shows these after its own prefix ("[Erreur audio] …", "Erreur : …"), and the
// overlay's lamps show theirs. A backend's own texts stay with it. Tests compare against these,
// so a wording changes here and nowhere else.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorix {

// --- Child processes

inline constexpr const char* NO_PROGRAM_TEXT = "Aucun programme à lancer";
inline constexpr const char* PROCESS_TIMEOUT_INVALID_TEXT = "Délai d'attente invalide";
inline constexpr const char* PROCESS_ALREADY_WAITED_TEXT = "Processus déjà attendu";
std::string invalid_argument_text(std::string_view program);
std::string invalid_environment_text(std::string_view name);
std::string program_not_found_text(std::string_view program);
std::string cannot_start_text(std::string_view program, std::string_view reason);
// "« {program} » n'a pas terminé dans le délai de {seconds} s et a été arrêté."
std::string process_timed_out_text(std::string_view program, std::string_view seconds);

// --- HTTP

inline constexpr const char* HTTP_TIMEOUT_INVALID_TEXT = "Délai d'attente HTTP invalide";
inline constexpr const char* DOWNLOAD_NEEDS_GET_TEXT = "Un téléchargement se fait par GET";
std::string unsupported_address_text(std::string_view url);
std::string invalid_address_text(std::string_view url);
std::string invalid_header_text(std::string_view name);
std::string response_too_large_text(std::string_view url, std::size_t max_bytes);
std::string response_incomplete_text(std::string_view url);
std::string download_cancelled_text(std::string_view url);
std::string http_status_failure_text(int status, std::string_view url);
std::string no_http_response_text(std::string_view url);

// --- Microphone capture and speech recognition

inline constexpr const char* AUDIO_STREAM_PARAMETERS_INVALID_TEXT =
    "Paramètres de flux audio invalides";
inline constexpr const char* AUDIO_STREAM_WITHOUT_SINK_TEXT = "Flux audio sans destinataire";
inline constexpr const char* AUDIO_STREAM_NOT_OPENED_TEXT = "Le flux audio n'a pas pu être ouvert";
// What a capture stream that stopped by itself says when it has no reason to give.
inline constexpr const char* AUDIO_STREAM_INTERRUPTED_TEXT = "Le flux audio s'est interrompu.";
inline constexpr const char* SAMPLE_RATE_INVALID_TEXT = "Fréquence d'échantillonnage invalide";
inline constexpr const char* RECOGNIZER_NOT_CREATED_TEXT =
    "Impossible de créer le module de reconnaissance";
inline constexpr const char* GRAMMAR_EMPTY_TEXT = "Grammaire vide";
inline constexpr const char* GRAMMAR_UNSUPPORTED_TEXT = "Ce modèle n'accepte pas de grammaire";
inline constexpr const char* MODEL_NOT_CREATED_TEXT = "Échec de la création du modèle";
inline constexpr const char* RECOGNITION_BLOCK_FAILED_TEXT =
    "La reconnaissance vocale a échoué sur un bloc audio";
inline constexpr const char* RECOGNIZER_CREATION_FAILED_TEXT =
    "Échec de la création du module de reconnaissance";
// "Le module {component} est manquant."
std::string missing_component_text(std::string_view component);
std::string model_folder_name_unusable_text(std::string_view folder);
std::string model_not_created_from_text(std::string_view folder);

// --- Keyboard hooks and joysticks

inline constexpr const char* HOTKEY_EMPTY_TEXT = "raccourci vide";
inline constexpr const char* KEY_NAME_EMPTY_TEXT = "nom de touche vide";
std::string hotkey_empty_part_text(std::string_view hotkey);
std::string hotkey_not_a_modifier_text(std::string_view hotkey, std::string_view part);
std::string hotkey_without_action_text(std::string_view hotkey);
std::string scan_code_out_of_range_text(int scan_code);
std::string negative_joystick_button_text(int button);

// --- Windows and dialogs

inline constexpr const char* DIALOG_UNAVAILABLE_TEXT = "boîte de dialogue impossible à ouvrir";
inline constexpr const char* WINDOW_NOT_DRAGGABLE_TEXT =
    "cette fenêtre ne peut pas être déplacée par le gestionnaire de fenêtres";
inline constexpr const char* NATIVE_WINDOW_MISSING_TEXT = "fenêtre native absente";
// When no desktop says how to play a file (each system's own text names its players).
inline constexpr const char* WAV_PLAYER_MISSING_TEXT = "Aucun lecteur audio trouvé.";

// --- The overlay's lamps and lines

inline constexpr const char* OVERLAY_DRAG_TEXT = "⠿ Glisse-moi pour déplacer";
inline constexpr const char* OVERLAY_MIC_OPEN_TEXT = "Micro ouvert";
inline constexpr const char* OVERLAY_MIC_CLOSED_TEXT = "Micro coupé";
inline constexpr const char* OVERLAY_LISTENING_TEXT = "Écoute active";
inline constexpr const char* OVERLAY_NOT_LISTENING_TEXT = "Écoute arrêtée";
// An overlay line with nothing to show.
inline constexpr const char* OVERLAY_EMPTY_LINE_TEXT = "—";

}  // namespace quorix
