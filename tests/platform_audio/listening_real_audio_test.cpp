// The listening loop on the real backends: PortAudio capturing what a private PulseAudio
// server plays, and the real libvosk refusing a folder that holds no model.
#ifdef QUORIX_AUDIO_WITH_LISTEN_LOOP

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/audio/portaudio_capture.h"
#include "platform/linux/audio/vosk_speech.h"
#include "platform/platform_texts.h"
#include "platform/test/audio/fake_audio_capture.h"
#include "platform/test/audio/scripted_speech.h"
#include "platform/test/audio/tapped_capture.h"
#include "support/clock.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_audio/pulse_server.h"
#include "tests/platform_audio/test_signal.h"
#include "tests/voice/silent_speech_activity.h"
#include "voice/listen_loop.h"
#include "voice/voice_texts.h"

namespace quorix {
namespace {

constexpr double AUDIO_WAIT_S = 20.0;  // a safety limit for the audio to arrive, never a measure

// Passes every call to a real capture and keeps the raw blocks that its streams deliver, before
// the listening loop's callback changes them.
class TeeCapture final : public TappedCapture {
 public:
  using TappedCapture::TappedCapture;
  std::vector<std::string> raw_blocks() const {
    std::lock_guard lock(mutex_);
    return raw_;
  }
  bool wait_for_raw(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(AUDIO_WAIT_S),
                        [&] { return raw_.size() >= count; });
  }
  std::size_t raw_count() const {
    std::lock_guard lock(mutex_);
    return raw_.size();
  }

 protected:
  void tap_block(std::string_view block) override {
    {
      std::lock_guard lock(mutex_);
      raw_.emplace_back(block);
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> raw_;
};

class Events {
 public:
  void add(std::string e) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  bool wait_for(const std::string& e) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(AUDIO_WAIT_S), [&] {
      return std::find(events_.begin(), events_.end(), e) != events_.end();
    });
  }
  std::vector<std::string> starting_with(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(prefix.size()));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

voice::ListenHooks recording_hooks(Events& events) {
  voice::ListenHooks hooks;
  hooks.handle_text = [&events](std::string_view t, std::optional<double>) {
    events.add("text:" + std::string(t));
  };
  hooks.log = [&events](std::string_view msg, std::string_view kind) {
    events.add("log:" + std::string(kind) + ":" + std::string(msg));
  };
  hooks.status = [&events](std::string_view s, std::string_view label,
                           std::optional<std::string> sub) {
    events.add("status:" + std::string(s) + "|" + std::string(label) + "|" + sub.value_or(""));
  };
  hooks.push_mic_level = [&events](int level) { events.add("level:" + std::to_string(level)); };
  return hooks;
}

bool all_zero(std::string_view data) {
  return std::all_of(data.begin(), data.end(), [](char c) { return c == '\0'; });
}

#define REQUIRE_PULSE_SERVER()                             \
  do {                                                     \
    if (!test::PulseServer::instance().available()) {      \
      GTEST_SKIP() << test::PulseServer::instance().why(); \
    }                                                      \
  } while (false)

class RealAudioListening : public ::testing::Test {
 public:
  // Listens while a sound (by default the speech file) plays, until the recogniser has heard
  // two blocks more than were captured when the playback ended (so the sound's last block is
  // in).
  void listen_while_speaking(const std::filesystem::path& sound = {}) {
    ASSERT_EQ(loop.start_listening(dir.path().string())["ok"], true);
    ASSERT_TRUE(tee.wait_for_raw(1));
    ASSERT_TRUE(server.play(sound.empty() ? server.speech_file() : sound));
    ASSERT_TRUE(engine.wait_for_blocks(tee.raw_count() + 2, AUDIO_WAIT_S));
    loop.stop_listening();
    loop.wait_for_threads_for_tests();
  }
  int loudest_raw() const {
    int loudest = 0;
    for (const auto& b : tee.raw_blocks()) loudest = std::max(loudest, voice::compute_rms(b));
    return loudest;
  }

  test::PulseServer& server = test::PulseServer::instance();
  test::TempDir dir;
  SystemClock clock;
  PortAudioCapture real_capture;
  TeeCapture tee{real_capture};
  // An utterance is a block above this level followed by one at or under it.
  ScriptedSpeechEngine engine{50};
  test::SilentSpeechActivity speech;
  voice::MicSignal signal;
  Events events;
  voice::ListenLoop loop{&tee, &engine, speech, signal, clock, recording_hooks(events), dir.path()};
};

TEST_F(RealAudioListening, GainAndNoiseGateOnCapturedSpeech) {
  REQUIRE_PULSE_SERVER();
  signal.mic_gain = 2.0;
  signal.mic_gate = 200;
  engine.script_texts({"sortez le train d'atterrissage"});
  listen_while_speaking();

  const auto raw = tee.raw_blocks();
  const auto heard = engine.accepted_blocks();
  ASSERT_GE(raw.size(), heard.size());
  ASSERT_GE(heard.size(), 3u);
  int gated = 0;
  int passed = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const int level = voice::compute_rms(raw[i]);
    ASSERT_EQ(heard[i].size(), 2u * voice::LISTEN_BLOCK_FRAMES);
    if (level < 200) {
      EXPECT_TRUE(all_zero(heard[i])) << "block " << i << " of level " << level;
      ++gated;
    } else {
      EXPECT_EQ(heard[i], voice::apply_mic_gain(raw[i], 2.0)) << "block " << i;
      EXPECT_GT(voice::compute_rms(heard[i]), level) << "block " << i;
      ++passed;
    }
  }
  EXPECT_GT(gated, 0);
  EXPECT_GT(passed, 0);
  EXPECT_GT(loudest_raw(), 500);

  // The meter shows the raw levels (of some of the blocks: at most one push every 0.12 s).
  for (const auto& pushed : events.starting_with("level:")) {
    const int level = std::stoi(pushed);
    EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [&](const std::string& b) {
      return voice::compute_rms(b) == level;
    })) << level;
  }
  // The speech followed by silence made one utterance, which was dispatched.
  EXPECT_EQ(events.starting_with("text:"),
            std::vector<std::string>{"sortez le train d'atterrissage"});
  EXPECT_EQ(events.starting_with("status:").back(), "idle|Arrêté|Système en veille");
}

// With the gate open and no gain, the recogniser hears the microphone's stream whole: a sound
// of several blocks is found sample for sample in what it accepted, and it made one utterance.
TEST_F(RealAudioListening, TheRecogniserHearsEverySampleOfAPlayedSound) {
  REQUIRE_PULSE_SERVER();
  const std::string sound = test::coded_signal_pcm(2.6, 7);
  // Followed by silence, which ends the utterance before the playback does.
  ASSERT_TRUE(test::write_wav(dir / "sound.wav", sound + std::string(16000, '\0')));
  engine.script_texts({"un son"});
  listen_while_speaking(dir / "sound.wav");

  std::string heard;
  for (const auto& block : engine.accepted_blocks()) heard += block;
  const auto match = test::find_signal(heard, sound);
  ASSERT_TRUE(match) << "the start of the sound never reached the recogniser";
  EXPECT_EQ(match->intact_frames, sound.size() / 2) << "the sound broke off";
  EXPECT_EQ(real_capture.input_overflows(), 0u);
  EXPECT_EQ(events.starting_with("text:"), std::vector<std::string>{"un son"});
}

TEST_F(RealAudioListening, PushToTalkReleasedHearsOnlySilence) {
  REQUIRE_PULSE_SERVER();
  signal.listen_mode = voice::ListenMode::PushToTalk;
  signal.mic_gate_open = false;
  engine.script_texts({"ne doit pas passer"});
  listen_while_speaking();

  for (const auto& block : engine.accepted_blocks()) EXPECT_TRUE(all_zero(block));
  EXPECT_GT(loudest_raw(), 500);
  int loudest_pushed = 0;
  for (const auto& pushed : events.starting_with("level:")) {
    loudest_pushed = std::max(loudest_pushed, std::stoi(pushed));
  }
  EXPECT_GT(loudest_pushed, 500) << "the meter must move while the gate is shut";
  EXPECT_TRUE(events.starting_with("text:").empty());
}

TEST(RealVoskListening, AFolderWithoutAModelFailsTheRunAfterTheStart) {
  const auto vosk_dir = std::filesystem::path(QUORIX_SOURCE_DIR) / "third_party/vosk";
  if (!std::filesystem::exists(vosk_dir / VOSK_LIBRARY_FILE)) {
    GTEST_SKIP() << "libvosk absente de " << vosk_dir << " (scripts/install-deps.sh)";
  }
  test::TempDir dir;
  std::filesystem::create_directories(dir / "am");
  std::filesystem::create_directories(dir / "conf");
  FakeClock clock;
  FakeAudioCapture capture;
  VoskSpeechEngine engine({vosk_dir});
  test::SilentSpeechActivity speech;
  voice::MicSignal signal;
  Events events;
  voice::ListenLoop loop(&capture, &engine, speech, signal, clock, recording_hooks(events),
                         dir.path());
  ASSERT_EQ(loop.start_listening(dir.path().string()), (Json{{"ok", true}}));
  loop.wait_for_threads_for_tests();
  const std::string error = model_not_created_from_text(dir.path().string());
  EXPECT_EQ(events.starting_with("log:"),
            std::vector<std::string>{"error:" + voice::model_load_failed_text(error)});
  EXPECT_EQ(
      events.starting_with("status:"),
      std::vector<std::string>{"error|" + std::string(voice::ERROR_STATUS_TEXT) + "|" + error});
  EXPECT_FALSE(loop.listening());
  EXPECT_TRUE(capture.opened_requests().empty());
}

}  // namespace
}  // namespace quorix

#endif  // QUORIX_AUDIO_WITH_LISTEN_LOOP
