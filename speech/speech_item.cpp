/*
 * Turns a raw text and two possible voices into a queue entry, or into nothing when the text is
 * blank.
 */
#include "speech/speech_item.h"

#include "speech/markdown.h"
#include "support/text.h"

namespace quorix::speech {

std::optional<SpeechItem> make_speech_item(std::string_view text,
                                           const std::optional<std::string>& voice,
                                           const std::optional<std::string>& configured_voice) {
  const std::string trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  SpeechItem item;
  item.text = strip_markdown_for_speech(trimmed);
  // configured_voice is taken as it is, even when unset or holding an empty string.
  item.piper_voice = voice && !voice->empty() ? voice : configured_voice;
  return item;
}

}  // namespace quorix::speech
