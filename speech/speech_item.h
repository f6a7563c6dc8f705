#pragma once
// One text to say, with the voice fixed when it is queued.
#include <optional>
#include <string>
#include <string_view>

namespace quorix::speech {

struct SpeechItem {
  std::string text;                        // cleaned of formatting marks
  std::optional<std::string> piper_voice;  // nothing: no voice (the item then fails)
};

// What `_speak` queues: nothing for a blank text; otherwise the trimmed text without its
// formatting marks (which may leave it empty: it is queued all the same), with `voice` when it
// is given and not empty, else the configured voice.
std::optional<SpeechItem> make_speech_item(std::string_view text,
                                           const std::optional<std::string>& voice,
                                           const std::optional<std::string>& configured_voice);

}  // namespace quorix::speech
