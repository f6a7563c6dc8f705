/*
 * Classifies a recognised text by state and time first, then by content: heard_text_action checks
 * the mute and consults is_stop_phrase only while an item is being spoken.
 */
#include "speech/speech_gate.h"

#include <string>

#include "support/text.h"

namespace quorix::speech {

bool is_stop_phrase(std::string_view text_norm, std::string_view ai_name) {
  const std::string wake = lower_trim(ai_name);
  // Searching for an empty name would match any text.
  if (wake.empty()) return false;
  const std::string text = to_lower(text_norm);
  if (text.find(wake) == std::string::npos) return false;
  for (std::string_view word : STOP_WORDS)
    if (text.find(word) != std::string::npos) return true;
  return false;
}

HeardTextAction heard_text_action(std::string_view text, bool is_speaking, double mute_until_s,
                                  double now_s, std::string_view ai_name) {
  if (!is_speech_muted(is_speaking, mute_until_s, now_s)) return HeardTextAction::Dispatch;
  if (is_speaking && !text.empty() && is_stop_phrase(text, ai_name))
    return HeardTextAction::InterruptSpeech;
  // Reached in the grace time too, even for a stop phrase.
  return HeardTextAction::Discard;
}

}  // namespace quorix::speech
