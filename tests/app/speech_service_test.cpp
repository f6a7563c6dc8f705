// Speech output on its own, its worker left stopped so that what it queues can be read, with
// an engine and a voice as files in its folder and recording stand-ins for what the controller
// gives it (the assistant's settings and name).
#include "app/speech_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/test/recording_http.h"
#include "platform/test/recording_process.h"
#include "speech/piper_command.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {
// Its own names: test files are built together in one unit.
namespace speech_service_cases {

const std::string TOM = "fr_FR-tom-medium";
const std::string SIWIS = "fr_FR-siwis-medium";

class SpeechServiceTest : public ::testing::Test {
 protected:
  SpeechServiceTest() {
    write_text(speech::piper_exe_path(dir.path()), "moteur");
    for (const std::string& voice : {TOM, SIWIS})
      write_text(speech::piper_model_path(speech::piper_voices_dir(dir.path()), voice), "voix");
  }

  TempDir dir;
  FakeClock clock;
  RecordingHttpClient http;
  RecordingProcessRunner processes;
  std::string name = "Tarsa";
  std::optional<std::string> selected = TOM;
  SpeechService speech{dir.path(),
                       clock,
                       processes,
                       http,
                       speech::SpeechWorkerConfig{},
                       speech::PiperInstallerConfig{},
                       SpeechHost{
                           .log = [](std::string_view, std::string_view) {},
                           .push = [](std::string_view) {},
                           .settings =
                               [this] {
                                 speech::SpeechSettings s;
                                 s.piper_voice = selected;
                                 return s;
                               },
                           .assistant_name = [this] { return name; },
                           .voice_deleted = [](const std::string&) {},
                       }};
};

// The voice test says the sentence with the assistant's name as it is now, in the voice asked
// for, or the selected one when none is.
TEST_F(SpeechServiceTest, TheVoiceTestSpeaksTheCurrentNameInTheVoiceAskedFor) {
  struct Case {
    Json asked;
    std::string assistant_name;
    std::string voice;
  };
  const Case cases[] = {{nullptr, "Tarsa", TOM}, {"  " + SIWIS + " ", "Nova", SIWIS}};
  for (const Case& c : cases) {
    name = c.assistant_name;
    EXPECT_EQ(speech.ai_test_piper_voice(c.asked), (Json{{"ok", true}})) << c.voice;
  }
  const std::vector<speech::SpeechItem> queued = speech.worker().pending_items();
  ASSERT_EQ(queued.size(), 2u);
  for (std::size_t i = 0; i < queued.size(); ++i) {
    EXPECT_EQ(queued[i].text, speech::piper_test_sentence(cases[i].assistant_name));
    EXPECT_EQ(queued[i].piper_voice, cases[i].voice);
  }
}

// A stop phrase is the assistant's name as it is when the text is heard, with a stop word.
TEST_F(SpeechServiceTest, TheStopPhraseFollowsTheAssistantsName) {
  EXPECT_TRUE(speech.is_stop_phrase("tarsa stop"));
  name = "Nova";
  EXPECT_TRUE(speech.is_stop_phrase("nova stop"));
  EXPECT_FALSE(speech.is_stop_phrase("tarsa stop"));
}

}  // namespace speech_service_cases
}  // namespace
}  // namespace quorix::test
