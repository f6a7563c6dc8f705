// The listening loop on the Windows backends under Wine: phrases spoken by espeak-ng into the
// Linux side's null sink reach the loop through WASAPI, libvosk.dll recognises them with the
// tests' model loaded from a folder named "modèle", and each comes out once as the journal's
// "Reconnu" line and as the text handed to the dispatch, with the level pushed to the panel.
#include <gtest/gtest.h>
#include <optional>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/windows/vosk_speech_windows.h"
#include "platform/windows/wasapi_capture.h"
#include "support/clock.h"
#include "support/json.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_windows_audio/audio_peer_client.h"
#include "tests/voice/silent_speech_activity.h"
#include "voice/listen_loop.h"

namespace quorix {
namespace {

class Events {
 public:
  void add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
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
  std::vector<std::string> events_;
};

TEST(WindowsListeningChain, SpokenPhrasesAreRecognisedOnceEach) {
  auto peer = test::peer_dir("QUORIX_AUDIO_PEER");
  auto reference_dir = test::peer_dir("QUORIX_VOSK_REFERENCE");
  auto model = test::peer_dir("QUORIX_TEST_MODEL_DIR");
  if (!peer || !reference_dir || !model) GTEST_SKIP() << "pairs absents : lancer par ctest";
  if (!std::filesystem::exists(executable_dir() / VOSK_DLL_FILE)) {
    GTEST_SKIP() << "libvosk.dll absente (scripts/install-deps.sh)";
  }
  const Json reference = Json::parse(test::read_text(*reference_dir / "reference.json"));
  ASSERT_GE(reference.size(), 4u);

  test::TempDir dir;
  const auto model_copy = dir / "Hélène/modèle";
  std::filesystem::create_directories(model_copy.parent_path());
  std::filesystem::copy(*model, model_copy, std::filesystem::copy_options::recursive);

  SystemClock clock;
  WasapiCapture capture;
  WindowsVoskSpeechEngine engine({executable_dir()});
  test::SilentSpeechActivity speech;
  voice::MicSignal signal;
  Events events;
  voice::ListenHooks hooks;
  hooks.handle_text = [&](std::string_view t, std::optional<double>) {
    events.add("text:" + std::string(t));
  };
  hooks.log = [&](std::string_view msg, std::string_view) {
    events.add("log:" + std::string(msg));
  };
  hooks.push_mic_level = [&](int level) { events.add("level:" + std::to_string(level)); };
  voice::ListenLoop loop(&capture, &engine, speech, signal, clock, hooks, dir.path());

  ASSERT_EQ(loop.start_listening(path_to_utf8(model_copy))["ok"], true);
  // The stream opens after the model has loaded: speech played before its first block would
  // lose its start (on a loaded machine, the first phrase was heard as another one).
  ASSERT_TRUE(test::wait_until([&] { return !events.starting_with("level:").empty(); }))
      << "le micro n'a rien donné";
  std::vector<std::string> spoken;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string wav = reference[i].at("wav").get<std::string>();
    const std::string phrase = reference[i].at("phrase").get<std::string>();
    // The peer plays files of its own folder only.
    const std::string name = "phrase-" + wav;
    // Removed first: this runtime's copy_file refuses to overwrite even when told to.
    std::error_code ec;
    std::filesystem::remove(*peer / name, ec);
    std::filesystem::copy_file(*reference_dir / wav, *peer / name);
    ASSERT_TRUE(test::play_through_peer(*peer, name)) << phrase;
    spoken.push_back(phrase);
    // Each phrase is heard before the next is spoken: the texts come in order, one each.
    ASSERT_TRUE(test::wait_until([&] { return events.starting_with("text:").size() >= i + 1; }))
        << "« " << phrase
        << " » n'a pas été reconnu ; journal : " << events.starting_with("log:").size()
        << " lignes";
  }
  loop.stop_listening();
  loop.wait_for_threads_for_tests();

  // What the loop hands on, in order and once each; the journal's "Reconnu" line is written
  // from it by the dispatch, which this test does not run.
  EXPECT_EQ(events.starting_with("text:"), spoken);
  // The panel's meter moved with the speech.
  int loudest = 0;
  for (const auto& level : events.starting_with("level:"))
    loudest = std::max(loudest, std::stoi(level));
  EXPECT_GT(loudest, 500);
}

}  // namespace
}  // namespace quorix
