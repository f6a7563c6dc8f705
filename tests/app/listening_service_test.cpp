// The listening on its own: a recorded host stands in for the dispatch, the assistant and the
// panel, so what the service asks of them while a run goes on shows.
#include "app/listening_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/test/audio/fake_audio_capture.h"
#include "platform/test/audio/scripted_speech.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/voice/silent_speech_activity.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

// Builds one block of constant 16-bit samples, low byte first: 1000 is 0x03E8 and gives the bytes
// E8 03. Zero makes a silent block, and a larger value stands for speech.
std::string listening_block(std::int16_t sample) {
  std::string out;
  for (int i = 0; i < voice::LISTEN_BLOCK_FRAMES; ++i) {
    out.push_back(static_cast<char>(sample & 0xFF));
    out.push_back(static_cast<char>((sample >> 8) & 0xFF));
  }
  return out;
}

// The host's callbacks run while the listen thread works, so the name they read and the texts they
// add are guarded by the mutex, on the test's side as well.
class ListeningServiceTest : public ::testing::Test {
 protected:
  ListeningServiceTest() {
    std::filesystem::create_directories(dir / "model");
    ListeningHost host;
    host.log = [](std::string_view, std::string_view) {};
    host.status = [](std::string_view, std::string_view, std::optional<std::string>) {};
    host.push = [](std::string_view) {};
    host.overlay_set_mic = [](bool) {};
    host.overlay_set_listening = [](bool) {};
    host.handle_text = [this](std::string_view text, std::optional<double>) {
      std::lock_guard lock(mutex);
      texts.emplace_back(text);
    };
    host.awaiting_question = [] { return false; };
    // An empty optional means that no input component is missing, so the start is not refused on
    // that account.
    host.missing_input_component = [] { return std::optional<std::string>(); };
    // The name is read again at each call and not fixed at construction, which is what lets
    // rename() reach a run in progress.
    host.assistant_name = [this] {
      std::lock_guard lock(mutex);
      return name;
    };
    host.cycle_profile = [] {};
    ListeningFacilities facilities;
    facilities.audio_capture = &audio;
    facilities.speech_engine = &speech;
    service = std::make_unique<ListeningService>(dir.path(), clock, nullptr, std::move(facilities),
                                                 commands, quiet, std::move(host));
  }

  void rename(const std::string& new_name) {
    std::lock_guard lock(mutex);
    name = new_name;
  }
  std::vector<std::string> handled() {
    std::lock_guard lock(mutex);
    return texts;
  }
  // Looks for the phrase as a whole entry of the grammar: "tarsa stop" does not count as holding
  // "tarsa".
  static bool holds(const std::vector<std::string>& grammar, const std::string& phrase) {
    return std::find(grammar.begin(), grammar.end(), phrase) != grammar.end();
  }

  TempDir dir;
  FakeClock clock;
  FakeAudioCapture audio;
  ScriptedSpeechEngine speech{100};
  CommandListService commands{dir / voice::CONFIG_FILE_NAME, nullptr, [](const Json&) {}};
  SilentSpeechActivity quiet;
  std::mutex mutex;
  std::string name = "Tarsa";      // under mutex
  std::vector<std::string> texts;  // under mutex
  // Declared last so that it is destroyed first: the host's callbacks capture this fixture, and
  // the service uses the clock, the fakes and the command list until its end.
  std::unique_ptr<ListeningService> service;
};

// The wake word in the grammar is the assistant's name as the host gives it at each block, so a
// rename reaches a run in progress; what the grammar hears goes to the host's text handler.
TEST_F(ListeningServiceTest, TheGrammarFollowsTheAssistantsNameAndTheTextsGoToTheHost) {
  // Set before the start, since the first recognizer is created with its grammar as the run
  // begins.
  speech.set_grammar_support(true);
  speech.script_grammar_texts({"[unk] bouclier"});
  commands.add_command({.phrase = "bouclier", .keys = "insert"});
  ASSERT_EQ(service->start_listening((dir / "model").string()), (Json{{"ok", true}}));
  // Once the stream has started, the first recognizer exists and can be inspected.
  ASSERT_TRUE(audio.wait_for_started_stream(10.0));
  ASSERT_EQ(speech.recognizers().size(), 1u);
  const std::vector<std::string> first = speech.recognizers()[0].grammar.value();
  // The host gives "Tarsa" and the grammar holds it in lower case, alone and with a stop word
  // after it.
  EXPECT_TRUE(holds(first, "tarsa"));
  EXPECT_TRUE(holds(first, "tarsa stop"));

  rename("Orion");
  // A rename alone changes nothing in the run: the name is compared when a block is handled, so a
  // silent one is fed to bring about the second recognizer.
  audio.feed(listening_block(0));
  ASSERT_TRUE(eventually([&] { return speech.recognizers().size() == 2u; }));
  const std::vector<std::string> renamed = speech.recognizers()[1].grammar.value();
  EXPECT_TRUE(holds(renamed, "orion"));
  EXPECT_TRUE(holds(renamed, "orion stop"));
  EXPECT_FALSE(holds(renamed, "tarsa"));
  // The new grammar is built whole, so the commands are still in it next to the new name.
  EXPECT_TRUE(holds(renamed, "bouclier"));

  audio.feed(listening_block(1000));
  // The silent block after the loud one ends the utterance, and only then is a text handed over.
  audio.feed(listening_block(0));
  ASSERT_TRUE(eventually([&] { return !handled().empty(); }));
  // The scripted text was "[unk] bouclier": the marker for unknown words is removed before the
  // host gets it.
  EXPECT_EQ(handled(), std::vector<std::string>{"bouclier"});
  EXPECT_EQ(service->stop_listening(), (Json{{"ok", true}}));
  EXPECT_FALSE(service->listening());
}

}  // namespace
}  // namespace quorix::test
