// The generated model in the whole listening chain: espeak-ng speech played into a private
// PulseAudio server reaches PortAudio through the null sink's monitor, the controller feeds it
// to the real libvosk, and the default command's key goes out through XTest to a private X
// server, where a second client watches it.
#include <gtest/gtest.h>

#if QUORIX_SPEECH_MODEL_WITH_APP

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/api.h"
#include "platform/linux/audio/portaudio_capture.h"
#include "platform/linux/audio/vosk_speech.h"
#include "platform/linux/input/key_names.h"
#include "platform/linux/input/xtest_input.h"
#include "platform/test/audio/tapped_capture.h"
#include "platform/test/recording_window.h"
#include "support/clock.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_audio/pulse_server.h"
#include "tests/platform_input/x_observer.h"
#include "tests/platform_input/xvfb_server.h"
#include "tests/speech_model/speech_model_support.h"

namespace quorix {
namespace {

// Safety limit for audio and events to arrive on a loaded machine, never a measure.
constexpr double WAIT_S = 30.0;

// Passes every call to the real capture and counts the blocks its streams deliver, so that
// the test knows when the microphone is open.
class CountingCapture final : public TappedCapture {
 public:
  using TappedCapture::TappedCapture;
  bool wait_for_blocks(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(WAIT_S),
                        [&] { return blocks_ >= count; });
  }

 protected:
  void tap_block(std::string_view) override {
    {
      std::lock_guard lock(mutex_);
      ++blocks_;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t blocks_ = 0;  // under mutex_
};

std::vector<std::string> log_messages(const RecordingWindow& window) {
  std::vector<std::string> out;
  const std::string prefix = "appendLog(";
  for (const std::string& script : window.calls_of("appendLog")) {
    Json args =
        Json::parse("[" + script.substr(prefix.size(), script.size() - prefix.size() - 1) + "]");
    out.push_back(args.at(0).get<std::string>());
  }
  return out;
}

// The journal line of an utterance: what was heard (and the recogniser's confidence, when it
// gives one), then what came of it; an empty outcome matches any.
bool has_utterance_line(const RecordingWindow& window, const std::string& heard,
                        const std::string& outcome = "") {
  const std::string start = "Reconnu : « " + heard + " »";
  const std::string end = " → " + outcome;
  for (const std::string& line : log_messages(window)) {
    if (line.rfind(start, 0) != 0) continue;
    if (outcome.empty() ||
        (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0))
      return true;
  }
  return false;
}

std::string key_event(std::string_view name, bool down) {
  return "key " + std::to_string(evdev_code_for_key_name(name).value() + X_KEYCODE_OFFSET) +
         (down ? " down" : " up");
}

class ListeningChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      xvfb_ = std::make_unique<test::XvfbServer>();
    } catch (const std::exception& e) {
      xvfb_failure_ = e.what();
    }
  }
  static void TearDownTestSuite() { xvfb_.reset(); }

  void SetUp() override {
    std::string why;
    auto model = test::test_model_dir(why);
    ASSERT_TRUE(model) << why;
    model_dir_ = *model;
    if (!xvfb_) GTEST_SKIP() << "Xvfb indisponible : " << xvfb_failure_;
    if (!test::PulseServer::instance().available())
      GTEST_SKIP() << test::PulseServer::instance().why();
    const std::string& display = xvfb_->display();
    observer_ = std::make_unique<test::XObserver>(display);
    input_ = std::make_unique<XTestInput>(clock_, display);
    scan_codes_ = std::make_unique<LinuxScanCodeSender>(*input_);
    real_capture_ = std::make_unique<PortAudioCapture>();
    capture_ = std::make_unique<CountingCapture>(*real_capture_);

    // No commands.json: the program's default list, the one the model was made for.
    ApiServices s;
    s.start_daily_backup = false;
    s.base_dir = dir_.path();
    s.clock = &clock_;
    s.input = input_.get();
    s.scan_codes = scan_codes_.get();
    s.diagnostics = &diagnostics_;
    s.exit_process = [](int) {};
    s.start_speech_worker = false;
    s.audio_capture = capture_.get();
    s.speech_engine = &engine_;
    api_ = std::make_unique<Api>(std::move(s));
    api_->set_window(&window_);
  }

  void TearDown() override {
    if (api_) {
      api_->stop_listening();
      api_->join_input_threads_for_tests();
      api_->join_workers_for_tests();
    }
    api_.reset();
  }

  std::filesystem::path speech_wav(const std::string& text, const std::string& name) {
    const auto wav = dir_ / (name + ".wav");
    EXPECT_FALSE(test::render_speech(text, {"fr+m8", 165, 42}, dir_.path(), wav).empty());
    return wav;
  }

  static inline std::unique_ptr<test::XvfbServer> xvfb_;
  static inline std::string xvfb_failure_;

  test::TempDir dir_;
  std::filesystem::path model_dir_;
  SystemClock clock_;
  std::ostringstream diagnostics_;
  RecordingWindow window_;
  VoskSpeechEngine engine_{{test::vosk_dir()}};
  std::unique_ptr<test::XObserver> observer_;
  std::unique_ptr<XTestInput> input_;
  std::unique_ptr<LinuxScanCodeSender> scan_codes_;
  std::unique_ptr<PortAudioCapture> real_capture_;
  std::unique_ptr<CountingCapture> capture_;
  std::unique_ptr<Api> api_;  // last: goes before the facilities it uses
};

TEST_F(ListeningChain, SpokenDefaultPhrasesPressTheirKeysOnTheXServer) {
  const auto gear = speech_wav("train d'atterrissage", "gear");
  const auto shield = speech_wav("bouclier", "shield");
  ASSERT_EQ(api_->start_listening(model_dir_.string()), (Json{{"ok", true}}));
  ASSERT_TRUE(capture_->wait_for_blocks(1)) << "PortAudio delivered nothing";

  // Two utterances in one run: the recogniser's own endpointing separates them.
  ASSERT_TRUE(test::PulseServer::instance().play(gear));
  EXPECT_EQ(observer_->wait_events(2),
            (std::vector<std::string>{key_event("n", true), key_event("n", false)}));
  ASSERT_TRUE(test::PulseServer::instance().play(shield));
  EXPECT_EQ(observer_->wait_events(2),
            (std::vector<std::string>{key_event("insert", true), key_event("insert", false)}));

  // Each utterance's journal line follows its keys.
  EXPECT_TRUE(test::eventually([&] {
    return has_utterance_line(window_, "train d'atterrissage", "train d'atterrissage [N] (100 %)");
  })) << ::testing::PrintToString(log_messages(window_));
  EXPECT_TRUE(test::eventually(
      [&] { return has_utterance_line(window_, "bouclier", "bouclier [INSERT] (100 %)"); }));
  const std::vector<std::string> lines = log_messages(window_);
  // Nothing else was recognised: silence before, between and after gave no line.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Reconnu : ", 0) == 0; }),
            2);
  EXPECT_EQ(api_->stop_listening(), (Json{{"ok", true}}));
  // The microphone's stream was complete: the host dropped no captured audio.
  EXPECT_EQ(real_capture_->input_overflows(), 0u);
}

}  // namespace
}  // namespace quorix

#endif
