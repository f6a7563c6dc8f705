#pragma once
// What the dispatch tells the player: the journal line of each recognised text and what became
// of it, the key presses that failed, the key test's answers and the typed question.
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

// ---- A recognised text and its outcome: "Reconnu : « … » (confiance 87 %) → …"

// `confidence` is already written as a percentage ("87 %"), nothing when the engine gave none.
inline std::string heard_text(std::string_view heard, const std::optional<std::string>& confidence,
                              std::string_view outcome) {
  std::string line = "Reconnu : « " + std::string(heard) + " »";
  if (confidence) line += " (confiance " + *confidence + ")";
  return line + " → " + std::string(outcome);
}

// The closest command, after one of the two prefixes: "plus proche : tir, 72 %".
inline constexpr const char* NEAREST_COMMAND_PREFIX = "plus proche : ";
inline constexpr const char* NEAREST_TO_QUESTION_PREFIX = "commande la plus proche : ";
inline std::string closest_command_text(std::string_view prefix, std::string_view phrase,
                                        std::string_view percent) {
  return std::string(prefix) + std::string(phrase) + ", " + std::string(percent);
}

// A question for the assistant; `nearest` (empty: none) names a command it came close to.
inline std::string question_outcome_text(std::string_view name, std::string_view question,
                                         std::string_view nearest) {
  std::string out = "question pour " + std::string(name) + " : « " + std::string(question) + " »";
  if (!nearest.empty()) out += " (" + std::string(nearest) + ")";
  return out;
}
// The wake word alone: the assistant waits for the question.
inline std::string awaiting_question_text(std::string_view name) {
  return std::string(name) + " à l'écoute, pose ta question...";
}
// The question came after the wait was over.
inline std::string question_timed_out_text(std::string_view name) {
  return "(" + std::string(name) + " : délai dépassé, annulé)";
}

// No command matched; `nearest` (empty: none) names the closest one.
inline constexpr const char* NO_COMMAND_TEXT = "aucune commande";
inline std::string no_command_text(std::string_view nearest) {
  return nearest.empty() ? std::string(NO_COMMAND_TEXT)
                         : std::string(NO_COMMAND_TEXT) + " (" + std::string(nearest) + ")";
}

// A command as the journal names it: "scanner [V]" (the keys as given, in capitals).
inline std::string command_label_text(std::string_view phrase, std::string_view keys_upper) {
  return std::string(phrase) + " [" + std::string(keys_upper) + "]";
}
// A command run, `via` the assistant's name when it chose it: "scanner [V] (100 %)".
inline std::string command_run_text(std::string_view label, const std::optional<std::string>& via,
                                    std::string_view percent) {
  return std::string(label) + (via ? " via " + *via : std::string()) + " (" + std::string(percent) +
         ")";
}
// A command within its cooldown: `cooldown` as the panel writes seconds ("2,5 s").
inline std::string command_cooldown_text(std::string_view label, std::string_view cooldown) {
  return std::string(label) + " non relancée : déjà lancée il y a moins de " +
         std::string(cooldown);
}
// The overlay's last command: "scanner (v)".
inline std::string last_command_text(std::string_view phrase, std::string_view keys) {
  return std::string(phrase) + " (" + std::string(keys) + ")";
}

// ---- Key presses

inline std::string key_press_failed_text(std::string_view keys, std::string_view what) {
  return "[Erreur touche] '" + std::string(keys) + "' : " + std::string(what);
}
inline std::string mouse_release_failed_text(std::string_view keys, std::string_view what) {
  return "[Erreur touche] Relâchement souris '" + std::string(keys) + "' : " + std::string(what);
}
inline std::string key_release_failed_text(std::string_view key, std::string_view what) {
  return "[Erreur touche] Relâchement de '" + std::string(key) + "' : " + std::string(what);
}

// ---- The panel's key test

inline constexpr const char* KEY_TEST_NOT_FOUND_TEXT = "Commande introuvable.";
inline constexpr const char* KEY_TEST_NO_KEYS_TEXT = "Cette commande n'a pas de touches à envoyer.";
// `check` says which key names are unknown.
inline std::string key_test_unknown_keys_text(std::string_view check) {
  return std::string(check) + " Corrige les touches avant de tester.";
}
// `missing` says which component is missing.
inline std::string key_test_no_input_text(std::string_view missing) {
  return "La simulation des touches n'est pas disponible : " + std::string(missing);
}
inline std::string key_test_done_text(std::string_view phrase, std::string_view keys) {
  return "Test de « " + std::string(phrase) + " » : touche(s) '" + std::string(keys) +
         "' envoyée(s).";
}

// ---- A question typed in the panel

inline constexpr const char* QUESTION_EMPTY_TEXT = "La question est vide.";
inline std::string question_asked_text(std::string_view name, std::string_view question) {
  return "Question pour " + std::string(name) + " : « " + std::string(question) + " »";
}

}  // namespace quorix
