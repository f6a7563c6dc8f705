#pragma once
// How soon an utterance is taken as ended: the recogniser's end-of-utterance rules, which the
// player trades between a quick answer and the risk of a phrase cut at a pause.
//
// The recogniser ends an utterance when the best path has reached the end of a phrase and has
// been followed by enough silence (its "rule 2", 0.5 s in most models); longer silences end
// any utterance (rules 3 and 4). Only the first one is shortened here: a phrase whose end is not
// reached yet (the first word of a two-word command) still waits for the longer rules, so a
// pause inside it does not cut it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::voice {

enum class Reactivity {
  Standard,  // the model's own rules
  Fast,      // 0.2 s of silence after a complete phrase
  VeryFast,  // 0.1 s
};

inline constexpr Reactivity DEFAULT_REACTIVITY = Reactivity::Fast;

// "standard", "fast", "very_fast"; nothing for any other text.
std::optional<Reactivity> reactivity_from_text(std::string_view text);
const char* reactivity_text(Reactivity reactivity);

// The trailing silence after a complete phrase that ends an utterance; nothing for the model's
// own value.
std::optional<double> reactivity_trailing_silence_s(Reactivity reactivity);

// The recogniser computes its network over chunks of this many 10 ms frames, and can only tell
// that an utterance has ended at a chunk's end. Under the capture block (0.1 s) and a multiple of
// the usual frame subsampling (3), so that the decoder is up to date after every block instead
// of every second or third one; the results do not change, only the cost of a call.
inline constexpr int QUICK_FRAMES_PER_CHUNK = 9;

// The model's configuration (conf/model.conf, one "--name=value" option a line) with the
// options of a reactivity: the same text for Standard; otherwise every line that sets one of
// the tuned options is left out and the tuned values are added at the end.
std::string tuned_model_conf(std::string_view model_conf, Reactivity reactivity);

}  // namespace quorix::voice
