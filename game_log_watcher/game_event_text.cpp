/*
 * Builds display text from raw notifications and a prompt block from the game state, where input
 * that yields nothing usable comes back as empty text, so callers can append or test the result
 * directly.
 */
#include "game_log_watcher/game_event_text.h"

#include "game_log_watcher/game_log_patterns.h"
#include "support/regex.h"
#include "support/text.h"

namespace quorix {
namespace {

const Regex& final_colon() {
  static const Regex regex(portable_pattern(R"re(\s*:\s*$)re"));
  return regex;
}

const Regex& line_break() {
  static const Regex regex(portable_pattern(R"re(\s*\n\s*)re"));
  return regex;
}

const Regex& white_space_run() {
  static const Regex regex(portable_pattern(R"re(\s+)re"));
  return regex;
}

}  // namespace

std::string _clean_hud_notification_text(const std::optional<std::string>& raw) {
  if (!raw) return "";
  std::string text = trim(is_valid_utf8(*raw) ? *raw : drop_invalid_utf8(*raw));
  if (text.empty()) return "";
  // The match sits at the end of the text and includes the blanks around the colon, so "Objectif :
  // Port :" becomes "Objectif : Port" and the inner colon stays.
  if (auto colon = final_colon().search(text)) {
    auto span = colon->span(0);
    text.erase(span->begin, span->end - span->begin);
  }
  text = line_break().replace_all(text, " ");
  text = white_space_run().replace_all(text, " ");
  return trim(text);
}

std::string game_state_to_prompt_block(const Json& state) {
  if (!state.is_object() || state.empty()) return "";
  std::string facts;
  auto zone = state.find("current_zone");
  if (zone != state.end() && zone->is_string() && !zone->get_ref<const std::string&>().empty()) {
    facts += "- Destination/zone la plus récente : " + zone->get<std::string>();
  }
  if (facts.empty()) return "";
  return "\n\nÉtat de la partie en cours (issu du Game.log en temps réel) :\n" + facts;
}

}  // namespace quorix
