#pragma once
// What the listening loop does with a recognised text while the system speaks: the microphone
// would otherwise hear the system's own voice and take it for the player's.
#include <array>
#include <string_view>

namespace quorix::speech {

// Recognised text stays ignored this long after every spoken item.
inline constexpr double SPEECH_MUTE_GRACE_S = 0.6;

inline constexpr std::array<std::string_view, 8> STOP_WORDS = {
    "stop", "stoppe", "arrête", "arrete", "silence", "tais-toi", "tais toi", "chut",
};

// True when the text (lower-cased here too) holds the wake word (the assistant's name, lower
// case, trimmed; an empty name never stops anything) and any of STOP_WORDS. Both tests are
// plain containment, also inside longer words.
bool is_stop_phrase(std::string_view text_norm, std::string_view ai_name);

// Recognised text is ignored while an item is being spoken and until `mute_until_s`.
inline bool is_speech_muted(bool is_speaking, double mute_until_s, double now_s) {
  return is_speaking || now_s < mute_until_s;
}

enum class HeardTextAction {
  Dispatch,         // not muted: the text goes on to dispatch
  Discard,          // muted: the text is dropped
  InterruptSpeech,  // a stop phrase while speaking: the speech is cut, the text dropped
};

// The whole rule: while muted the text is dropped, except a non-empty stop phrase heard while
// an item is being spoken (not during the grace time), which interrupts the speech.
HeardTextAction heard_text_action(std::string_view text, bool is_speaking, double mute_until_s,
                                  double now_s, std::string_view ai_name);

}  // namespace quorix::speech
