// The dispatch on its own, beside a real command list: a fake clock, recording input, a
// recording window for the panel, and recording stand-ins for the assistant and the echo.
#include "app/dispatch_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/command_list_service.h"
#include "app/dispatch_texts.h"
#include "app/panel_channel.h"
#include "platform/speech_recognizer.h"
#include "platform/test/recording_input.h"
#include "platform/test/recording_window.h"
#include "support/clock.h"
#include "tests/common/temp_dir.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

// The assistant as the dispatch sees it: "Tarsa", and the questions it was asked.
class RecordingQuestions final : public QuestionSink {
 public:
  std::string assistant_name() const override { return "Tarsa"; }
  void ask(std::string_view question) override {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(question);
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

class DispatchServiceTest : public ::testing::Test {
 protected:
  DispatchServiceTest() {
    commands.publish(voice::normalize_commands(Json::array({
        Json{{"phrase", "scanner"}, {"keys", "v"}},
        Json{{"phrase", "mode quantique"}, {"keys", "b"}},
    })));
    panel.set_window(&window);
  }

  void build(SyntheticInput* with_input, ScanCodeSender* with_scan_codes) {
    service = std::make_unique<DispatchService>(
        clock, commands, panel, questions,
        DispatchHost{
            .log =
                [this](std::string_view text, std::string_view kind) {
                  std::lock_guard lock(mutex);
                  journal.emplace_back(text, kind);
                },
            .run_settings = [] { return CommandRunSettings{.trigger_cooldown_s = 3.0}; },
            .show_phrase = [](std::string_view) {},
            .show_last_command = [](std::string_view) {},
            .speak = [](std::string_view) {},
        },
        with_input, with_scan_codes);
  }

  std::string last_line() {
    std::lock_guard lock(mutex);
    return journal.empty() ? std::string() : journal.back().first;
  }

  TempDir dir;
  FakeClock clock{1000.0};
  InputRecorder recorder{clock};
  RecordingInput input{clock, recorder};
  RecordingScanCodes scan_codes{recorder};
  CommandListService commands{dir / voice::CONFIG_FILE_NAME, nullptr, [](const Json&) {}};
  RecordingWindow window;
  PanelChannel panel;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> journal;  // under mutex
  RecordingQuestions questions;
  std::unique_ptr<DispatchService> service;
};

// The reset forgets both: a command in its cooldown runs again, and the text after a bare wake
// word is plain speech again instead of the question.
TEST_F(DispatchServiceTest, ForgetEndsTheCooldownsAndTheQuestionWait) {
  build(&input, &scan_codes);
  service->handle_text("scanner");
  service->handle_text("scanner");
  EXPECT_EQ(last_line(),
            heard_text("scanner", std::nullopt, command_cooldown_text("scanner [V]", "3 s")));
  service->handle_text("tarsa");
  EXPECT_TRUE(service->awaiting_question());

  service->forget();
  EXPECT_FALSE(service->awaiting_question());
  service->handle_text("scanner");
  EXPECT_EQ(last_line(), "Reconnu : « scanner » → scanner [V] (100 %)");
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"down v", "up v", "down v", "up v"}));
  EXPECT_TRUE(questions.asked().empty());
  EXPECT_EQ(window.calls_of("flashCommand"),
            (std::vector<std::string>{"flashCommand(0)", "flashCommand(0)"}));

  // Past the wait, the listen thread no longer takes the next text as the question.
  service->handle_text("tarsa");
  EXPECT_TRUE(service->awaiting_question());
  clock.advance_s(AI_QUESTION_TIMEOUT + 0.5);
  EXPECT_FALSE(service->awaiting_question());
}

// Start-up may load the synthetic input after the dispatch was built: until then nothing is
// pressed and the key test says what is missing; afterwards both use it. A null facility
// leaves the one in force.
TEST_F(DispatchServiceTest, InputGivenAfterConstructionIsTheOnePressedWith) {
  build(nullptr, nullptr);
  EXPECT_FALSE(service->has_input());
  EXPECT_EQ(
      service->test_command(0),
      (Json{{"ok", false},
            {"error", key_test_no_input_text(missing_component_text(SYNTHETIC_INPUT_COMPONENT))}}));
  service->handle_text("mode quantique");
  service->press_keys("iso102");
  EXPECT_TRUE(recorder.names().empty());

  service->set_input(&input, &scan_codes);
  service->set_input(nullptr, nullptr);
  EXPECT_TRUE(service->has_input());
  clock.advance_s(10.0);  // past the cooldown of the press that had no facility
  service->handle_text("mode quantique");
  service->press_keys("iso102");
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"down b", "up b", "scan 86 down", "scan 86 up"}));

  recorder.clear();
  EXPECT_EQ(service->test_command(1),
            (Json{{"ok", true}, {"delay", DispatchService::COMMAND_TEST_DELAY_S}}));
  service->join_workers_for_tests();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"down b", "up b"}));
  EXPECT_EQ(window.calls_of("commandTestDone"), std::vector<std::string>{"commandTestDone(1)"});
}

}  // namespace
}  // namespace quorix::test
