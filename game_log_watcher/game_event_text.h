#pragma once
// Texts made from game events and from the game state, for the journal, speech and the
// assistant's prompt.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace quorix {

// A notification's text made fit to show and speak: trimmed, a final colon removed, line
// breaks and runs of white space folded into single blanks. Null gives empty text.
std::string _clean_hud_notification_text(const std::optional<std::string>& text);

// The block of game facts appended to the assistant's system prompt: empty text when the
// state (a mapping, or null) holds no fact.
std::string game_state_to_prompt_block(const Json& state);

}  // namespace quorix
