#pragma once
// The speech output of a listening test that speaks nothing: never speaking, nothing muted, no
// stop phrase.
#include <string_view>

#include "voice/listen_loop.h"

namespace quorix::test {

class SilentSpeechActivity final : public voice::SpeechActivity {
 public:
  bool is_speaking() const override { return false; }
  double speech_mute_until_s() const override { return 0.0; }
  bool is_stop_phrase(std::string_view) const override { return false; }
  void interrupt_speech() override {}
};

}  // namespace quorix::test
