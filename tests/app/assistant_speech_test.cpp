/*
 * Drives the controller with typed phrases and checks what reaches the assistant's history, the
 * window and the log while speech has no engine to work with. Each test first builds its
 * controller through make_running_api. Replies and speech are worked off in the background, so the
 * tests poll or drain the speech worker before they read any result.
 */
#include <thread>

#include "platform/test/recording_http.h"
#include "support/json_file.h"
#include "tests/app/api_fixture.h"
#include "tests/common/eventually.h"

namespace quorix::test {
namespace {

// The controller with its speech worker running and no language-model server reachable.
class AssistantSpeechTest : public ApiFixture {
 protected:
  // The old controller is destroyed before its successor is built, so the two never work on the
  // same folder at once. The window is attached after construction.
  Api& make_running_api() {
    api.reset();
    ApiServices s;
    s.start_daily_backup = false;  // not what this looks at
    s.base_dir = dir.path();
    s.clock = &system_clock;
    s.diagnostics = &diagnostics;
    api = std::make_unique<Api>(std::move(s));
    api->set_window(&window);
    return *api;
  }
  SystemClock system_clock;
};

TEST_F(AssistantSpeechTest, AQuestionWithTheServerDownGetsTheNotRunningReplyUnspoken) {
  make_running_api();
  // The leading name addresses the assistant and is cut off: history[0] holds the question alone.
  api->dispatch().handle_text("tarsa quelle heure est-il");
  // The reply is added on another thread. Two entries mean question and reply, and the assertion
  // keeps the indexing below within the list.
  ASSERT_TRUE(eventually([&] { return api->assistant().history().size() == 2; }));
  Json history = api->assistant().history();
  EXPECT_EQ(history[0], (Json{{"role", "user"}, {"content", "quelle heure est-il"}}));
  EXPECT_EQ(history[1]["role"], "assistant");
  EXPECT_EQ(history[1]["content"], std::string(assistant::AI_REPLY_SERVER_NOT_RUNNING));
  EXPECT_EQ(window.calls_of("aiUserMessage").size(), 1u);
  // The push to the window may come later than the history entry, hence a second wait.
  ASSERT_TRUE(eventually([&] { return window.calls_of("aiReceiveMessage").size() == 1; }));
  EXPECT_TRUE(api->speech().pending_speech().empty());
  for (const auto& [line, kind] : log_lines())
    EXPECT_EQ(line.find("[Erreur voix]"), std::string::npos) << line;
  EXPECT_EQ(api->assistant().ai_clear_history(), (Json{{"ok", true}}));
  EXPECT_EQ(api->assistant().ai_get_state()["history"], Json::array());
}

TEST_F(AssistantSpeechTest, WithoutEngineSpeechIsSaidOffOnceAndTheVoiceTestTellsWhy) {
  make_running_api();
  // With confirmations on, both commands below have something to say, yet the line about speech
  // being off may appear once only.
  api->assistant().ai_toggle_confirm_commands(true);
  const std::string off =
      "[Info] Sortie vocale désactivée : Aucune voix Piper sélectionnée (voir Réglages > Moteur "
      "vocal). Réponses, confirmations et annonces restent muettes jusqu'à l'installation du "
      "moteur Piper et d'une voix (Réglages > Moteur vocal).";
  api->dispatch().handle_text("scanner");
  api->dispatch().handle_text("bouclier");
  // The log is read once the worker is idle; earlier, a second line could still be on its way.
  ASSERT_TRUE(api->speech().worker().wait_until_idle(30.0));
  std::size_t off_lines = 0;
  for (const auto& [line, kind] : log_lines()) {
    EXPECT_EQ(line.find("[Erreur voix]"), std::string::npos) << line;
    if (line == off) {
      ++off_lines;
      EXPECT_EQ(kind, "info");
    }
  }
  EXPECT_EQ(off_lines, 1u);
  EXPECT_EQ(api->speech().worker().speech_mute_until(), 0.0);
  EXPECT_EQ(api->speech().ai_test_piper_voice(nullptr),
            (Json{{"ok", false}, {"error", "Aucune voix Piper sélectionnée."}}));
  // A voice can be chosen before Piper is installed; the voice test then names the next thing that
  // is lacking.
  EXPECT_EQ(api->assistant().ai_set_piper_voice("fr_FR-tom-medium"), "fr_FR-tom-medium");
  EXPECT_EQ(
      api->speech().ai_test_piper_voice(""),
      (Json{{"ok", false}, {"error", "Piper n'est pas installé (voir Réglages > Moteur vocal)."}}));
  EXPECT_TRUE(api->speech().pending_speech().empty());
  EXPECT_EQ(read_json_file(dir / "ai_config.json")["piper_voice"], "fr_FR-tom-medium");
}

TEST_F(AssistantSpeechTest, AStopPhraseNeedsTheNameAndAStopWord) {
  make_running_api();
  // Both parts are required: the stop word alone fails, and so does the name alone.
  EXPECT_TRUE(api->speech().is_stop_phrase("tarsa stop"));
  EXPECT_TRUE(api->speech().is_stop_phrase("tarsa tais-toi"));
  EXPECT_FALSE(api->speech().is_stop_phrase("stop"));
  EXPECT_FALSE(api->speech().is_stop_phrase("tarsa"));
}

}  // namespace
}  // namespace quorix::test
