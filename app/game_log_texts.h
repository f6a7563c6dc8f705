#pragma once
// What the game log tells the player: the watcher's start and stop, the log's place as the
// player sets it, the game's events as the journal shows them (what follows the first blank
// is what speech says) and the file dialog's filters.
#include <string>
#include <string_view>

namespace quorix {

inline constexpr const char* GAME_LOG_STARTED_TEXT = "Surveillance du Game.log démarrée.";
inline constexpr const char* GAME_LOG_STOPPED_TEXT = "Surveillance du Game.log arrêtée.";

// ---- The log's place
inline constexpr const char* GAME_LOG_SEARCHED_TEXT =
    "Game.log : recherche dans les emplacements habituels.";
inline std::string game_log_chosen_text(std::string_view path) {
  return "Game.log : « " + std::string(path) + " ».";
}
inline std::string game_log_not_found_yet_text(std::string_view path) {
  return "[Avertissement] Game.log introuvable pour l'instant à l'emplacement choisi : « " +
         std::string(path) + " ».";
}
// The dialog's filters, where the host has its own windows (a browser asks for a folder).
inline constexpr const char* GAME_LOG_FILE_TYPE = "Journal du jeu (Game.log)";
inline constexpr const char* ANY_FILE_TYPE = "Tous les fichiers (*.*)";

// ---- The game's events; `label` empty: the place is not known
inline std::string route_set_text(std::string_view label) {
  return label.empty() ? std::string("🧭 Route tracée")
                       : "🧭 Route tracée vers " + std::string(label);
}
inline std::string jump_start_text(std::string_view label) {
  return label.empty() ? std::string("🚀 Départ en saut quantique")
                       : "🚀 Départ vers " + std::string(label);
}
inline std::string arrival_text(std::string_view label) {
  return label.empty() ? std::string("🧭 Arrivée à destination")
                       : "🧭 Arrivée à destination : " + std::string(label);
}
inline std::string hud_notification_text(std::string_view text) {
  return "📢 " + std::string(text);
}

}  // namespace quorix
