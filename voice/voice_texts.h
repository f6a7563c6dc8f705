#pragma once
// What the voice control says to the player, in one place: the listening's refusals, journal
// lines and status texts, the checks of a key string, the recognition's warnings and the
// command list's errors. Tests compare against these, so a wording changes here and nowhere
// else.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::voice {

// --- Starting and stopping the listening: refusals, journal lines

inline constexpr const char* ALREADY_LISTENING_TEXT = "L'écoute est déjà active.";
inline constexpr const char* LISTENING_SHUT_DOWN_TEXT = "L'écoute ne peut plus démarrer.";
// A failure that carries no text of its own.
inline constexpr const char* VOICE_UNKNOWN_ERROR_TEXT = "erreur inconnue";
// The microphone's name when the system's default input has none to give.
inline constexpr const char* DEFAULT_DEVICE_LABEL_TEXT = "périphérique par défaut";

std::string model_folder_missing_text(std::string_view folder);
std::string model_load_failed_text(std::string_view error);
// "Modèle chargé. Écoute en cours... (micro : {device})"
std::string model_loaded_text(std::string_view device);
// "[Erreur audio] {error}"
std::string audio_error_text(std::string_view error);
// The stop phrase heard while an answer was being spoken.
std::string speech_interrupted_text(std::string_view heard);

// --- The status line (its label, then its detail)

inline constexpr const char* LISTENING_STATUS_TEXT = "Écoute en cours";
inline constexpr const char* MIC_ACTIVE_STATUS_TEXT = "Micro actif";
inline constexpr const char* STOPPED_STATUS_TEXT = "Arrêté";
inline constexpr const char* STANDBY_STATUS_TEXT = "Système en veille";
inline constexpr const char* STREAM_BROKEN_STATUS_TEXT = "Flux audio interrompu";
inline constexpr const char* ERROR_STATUS_TEXT = "Erreur";

// --- The recognition's warnings (journal lines)

std::string reactivity_not_applied_text(std::string_view reason);
inline constexpr const char* REACTIVITY_VIEW_REFUSED_TEXT =
    "[Avertissement] Réactivité non appliquée (le modèle ne se charge pas par une vue de son "
    "dossier) : le modèle garde ses propres délais.";
// The phrases whose words the model does not know: the first `max_named` by name, then how
// many more.
std::string unheard_phrases_text(const std::vector<std::string>& phrases, std::size_t max_named);
// Why a tuned view of the model's folder could not be made.
std::string model_view_read_failed_text(std::string_view file);
std::string model_view_write_failed_text(std::string_view file);
std::string model_view_link_failed_text(std::string_view target, std::string_view error);
std::string model_conf_missing_text(std::string_view model);

// --- Key strings

inline constexpr const char* NO_KEY_GIVEN_TEXT = "Indique au moins une touche.";
inline constexpr const char* PLUS_READ_AS_NUMPAD_TEXT =
    "« + » est lu comme la touche + du pavé numérique (numplus) ; pour la touche = + du clavier "
    "principal, écris « = ».";
std::string not_a_modifier_text(std::string_view key);
// "Touche inconnue : « {name} »." then " Les plus proches : « a », « b »." when there are any.
std::string unknown_key_text(std::string_view name, const std::vector<std::string>& nearest);
// "« a », « b », « c »"
std::string quoted_list_text(const std::vector<std::string>& names);

// --- The command list's file

// Said when commands.json cannot be used and the default commands are taken instead.
std::string commands_file_unreadable_text(std::string_view reason);
std::string commands_too_large_text(std::size_t limit_mb);

}  // namespace quorix::voice
