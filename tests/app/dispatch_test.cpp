/*
 * Feeds recognised texts to the dispatch of a whole controller and checks what comes out: keys
 * pressed, journal lines, calls to the page, overlay state and questions to the assistant. A text
 * without the assistant's name goes through the strict match. A text with the name, or one that
 * follows the bare name in time, goes through the fuzzy match and becomes a question when no
 * command fits. Both paths share the cooldowns, so the tests move the fake clock between runs of
 * the same command. Holds and repetitions press from worker threads, which must be joined before
 * the keys are read.
 */
#include <atomic>
#include <set>
#include <thread>

#include "app/dispatch_texts.h"
#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// A command run on plain speech, as its journal line ends.
std::string run(std::string_view label, std::string_view percent) {
  // The empty second argument stands where a run on the assistant path gives the name "Tarsa".
  return command_run_text(label, std::nullopt, percent);
}

class DispatchTest : public ApiFixture {
 protected:
  void SetUp() override { make_api(); }
  std::vector<std::string> pressed() { return recorder.names(); }
  // The last question asked (the reply threads append their own messages meanwhile).
  std::string last_question() {
    // Walks the whole history and keeps the latest user message; the result is empty when nothing
    // was asked.
    std::string last;
    for (const auto& m : api->assistant().history())
      if (m["role"] == "user") last = m["content"];
    return last;
  }
};

// The strict match ignores case and finds the phrase inside a longer sentence, still at 100 %. The
// journal keeps the text as it was heard, with only the outer blanks removed.
TEST_F(DispatchTest, PlainSpeechRunsTheStrictMatch) {
  api->dispatch().handle_text("  Ouvre le SCANNER maintenant ");
  EXPECT_EQ(pressed(), (std::vector<std::string>{"down v", "up v"}));
  EXPECT_EQ(
      log_lines(),
      (Lines{{heard_text("Ouvre le SCANNER maintenant", std::nullopt, run("scanner [V]", "100 %")),
              "success"}}));
  EXPECT_EQ(window.calls_of("flashCommand"), std::vector<std::string>{"flashCommand(1)"});
  Json overlay = api->overlay().last_state();
  EXPECT_EQ(overlay["phrase"], "scanner");
  EXPECT_EQ(overlay["lastCommand"], last_command_text("scanner", "v"));
  // Both recorders are emptied so that the checks below can be exact: no key at all, and a single
  // journal line.
  recorder.clear();
  window.clear();
  // No command: the line says which one came closest.
  api->dispatch().handle_text("mode quantik");
  // At 85 % the text is close, but plain speech never runs a near miss; the score only serves the
  // journal line.
  EXPECT_TRUE(pressed().empty());
  EXPECT_EQ(log_lines(), (Lines{{heard_text("mode quantik", std::nullopt,
                                            no_command_text(closest_command_text(
                                                NEAREST_COMMAND_PREFIX, "mode quantique", "85 %"))),
                                 "info"}}));
  // The recogniser's mean word confidence, when it gave one.
  clock.advance_s(10);
  // The confidence is rounded for display, 0.874 to 87 %, and is separate from the match score at
  // the end of the line.
  api->dispatch().handle_text("scanner", 0.874);
  EXPECT_EQ(log_lines().back().first, heard_text("scanner", "87 %", run("scanner [V]", "100 %")));
}

TEST_F(DispatchTest, CooldownIsPerNormalisedPhraseAndSharedBetweenPaths) {
  clock.set_s(1000.0);
  api->dispatch().handle_text("scanner");
  clock.set_s(1002.0);
  // Two seconds after the run at 1000 the command is still blocked, although this text takes the
  // other path. The line gives the whole cooldown, 3 s, not the second that is left.
  api->dispatch().handle_text("tarsa scanner");  // blocked: consumed, not asked
  EXPECT_EQ(
      log_lines().back(),
      (std::pair<std::string, std::string>{
          heard_text("tarsa scanner", std::nullopt, command_cooldown_text("scanner [V]", "3 s")),
          "info"}));
  clock.set_s(1002.9);
  api->dispatch().handle_text("le scanner");  // blocked; the cooldown still starts at 1000
  // One run records two events, down and up, so a count of 2 means that only the first text
  // pressed anything.
  EXPECT_EQ(pressed().size(), 2u);
  EXPECT_TRUE(api->assistant().history().empty());
  // Exactly three seconds after the first run, the cooldown is over. Had the blocked attempts
  // restarted it, it would last until 1005.9.
  clock.set_s(1003.0);
  api->dispatch().handle_text("scanner");
  EXPECT_EQ(pressed().size(), 4u);

  // Two items whose phrases differ only in case and blanks share one cooldown.
  api->command_list().add_command({.phrase = "  SCANNER ", .keys = "k"});
  clock.set_s(1004.0);
  // Item 5 has never run, but its phrase normalises to "scanner", which ran at 1003. At 1004 it is
  // therefore blocked, and at 1006.5, after 3.5 seconds, it presses k.
  api->dispatch().execute_command(5);
  EXPECT_EQ(pressed().size(), 4u);
  clock.set_s(1006.5);
  api->dispatch().execute_command(5);
  EXPECT_EQ(pressed().back(), "up k");
}

// The name is taken out before matching, and what is left is scored as a whole: "ouvre le scanner"
// reaches 61 % and runs. A text that fits no command is passed on as a question, without the name.
TEST_F(DispatchTest, WakeWordSendsCommandsThroughTheFuzzyMatchAndTheRestAsQuestions) {
  api->dispatch().handle_text("Tarsa ouvre le scanner");
  EXPECT_EQ(pressed(), (std::vector<std::string>{"down v", "up v"}));
  EXPECT_EQ(log_lines().back(), (std::pair<std::string, std::string>{
                                    heard_text("Tarsa ouvre le scanner", std::nullopt,
                                               command_run_text("scanner [V]", "Tarsa", "61 %")),
                                    "success"}));

  api->dispatch().handle_text("tarsa quelle heure est-il");
  EXPECT_EQ(log_lines().back(),
            (std::pair<std::string, std::string>{
                heard_text("tarsa quelle heure est-il", std::nullopt,
                           question_outcome_text("Tarsa", "quelle heure est-il", "")),
                "info"}));
  EXPECT_EQ(last_question(), "quelle heure est-il");
  EXPECT_EQ(window.calls_of("aiUserMessage").back(), R"(aiUserMessage("quelle heure est-il"))");
  EXPECT_EQ(api->overlay().last_state()["phrase"], "quelle heure est-il");

  // Not the wake word as a whole word: plain speech.
  recorder.clear();
  // Scanner ran at the start of the test, so its cooldown must pass or this text would be blocked.
  clock.advance_s(10);
  api->dispatch().handle_text("tarsas ouvre le scanner");
  EXPECT_EQ(pressed(), (std::vector<std::string>{"down v", "up v"}));
  EXPECT_EQ(log_lines().back().first,
            heard_text("tarsas ouvre le scanner", std::nullopt, run("scanner [V]", "100 %")));

  // At the end, the wake word gives the same question; only its first occurrence goes.
  api->dispatch().handle_text("quelle   heure est-il tarsa");
  // Taking the name out also reduces the run of blanks inside the text to single ones.
  EXPECT_EQ(last_question(), "quelle heure est-il");
  api->dispatch().handle_text("tarsa dis tarsa");
  EXPECT_EQ(last_question(), "dis tarsa");
}

TEST_F(DispatchTest, BareWakeWordWaitsEightSecondsForTheQuestion) {
  clock.set_s(2000.0);
  api->dispatch().handle_text("Tarsa");
  EXPECT_EQ(log_lines().back().first,
            heard_text("Tarsa", std::nullopt, awaiting_question_text("Tarsa")));
  clock.set_s(2005.0);
  // Five seconds into the wait, the text counts as spoken to the assistant although it lacks the
  // name; the journal line therefore shows "Tarsa".
  api->dispatch().handle_text("Mode Quantique");
  EXPECT_EQ(pressed(), (std::vector<std::string>{"down b", "up b"}));
  EXPECT_EQ(log_lines().back().first,
            heard_text("Mode Quantique", std::nullopt,
                       command_run_text("mode quantique [B]", "Tarsa", "100 %")));

  recorder.clear();
  clock.set_s(3000.0);
  api->dispatch().handle_text("tarsa");
  clock.set_s(3009.0);
  // Nine seconds is past the wait. The late text is used up by the time-out line and does not run,
  // even though it is exactly a command whose cooldown ended long ago.
  api->dispatch().handle_text("mode quantique");
  EXPECT_TRUE(pressed().empty());
  EXPECT_EQ(log_lines().back().first,
            heard_text("mode quantique", std::nullopt, question_timed_out_text("Tarsa")));

  // Within the wait, a question keeps its recognised case.
  clock.set_s(4000.0);
  api->dispatch().handle_text("tarsa");
  api->dispatch().handle_text("  Quelle Heure  ");
  EXPECT_EQ(last_question(), "Quelle Heure");
}

TEST_F(DispatchTest, OneWordCommandsNeedSignificanceOnTheAssistantPath) {
  // A single command word in a long sentence is not enough on this path: the sentence is asked as
  // a question, and bouclier is not pressed.
  api->dispatch().handle_text("tarsa active le bouclier maintenant s'il te plait");
  EXPECT_TRUE(pressed().empty());
  EXPECT_EQ(last_question(), "active le bouclier maintenant s'il te plait");
  // A question that came close to a command says which.
  api->dispatch().handle_text("tarsa active les boucliers du vaisseau");
  // The plural is no exact word match, and 44 % is too low to run, unlike the 61 % of "ouvre le
  // scanner".
  EXPECT_EQ(log_lines().back().first,
            heard_text("tarsa active les boucliers du vaisseau", std::nullopt,
                       question_outcome_text(
                           "Tarsa", "active les boucliers du vaisseau",
                           closest_command_text(NEAREST_TO_QUESTION_PREFIX, "bouclier", "44 %"))));
  // The same sentence without the name takes the strict path, where the phrase may stand anywhere,
  // so it presses insert.
  api->dispatch().handle_text("active le bouclier maintenant s'il te plait");
  EXPECT_EQ(pressed(), (std::vector<std::string>{"down insert", "up insert"}));
}

TEST_F(DispatchTest, EmptyNameMeansPlainSpeechOnly) {
  // The name is read when the controller is built, so the file must be written before make_api()
  // runs again. A name of blanks alone counts as empty.
  write_text(dir / "ai_config.json", R"({"name": "  "})");
  make_api();
  api->dispatch().handle_text("tarsa quelle heure est-il");
  api->dispatch().handle_text("");
  EXPECT_TRUE(api->assistant().history().empty());
  // Only the first text leaves a line; the empty one is dropped without a trace.
  ASSERT_EQ(log_lines().size(), 1u);
  // Only the start is compared, as the line may go on to name the closest command.
  EXPECT_TRUE(log_lines()[0].first.starts_with(
      heard_text("tarsa quelle heure est-il", std::nullopt, NO_COMMAND_TEXT)));
}

TEST_F(DispatchTest, HoldsAndRepetitionsRunOnTheirOwnThread) {
  // A hold keeps its key down for two seconds, and a repetition presses several times, so both run
  // on workers. Their events may interleave; the checks count them and do not rely on an order.
  api->command_list().add_command({.phrase = "tir", .keys = "space", .hold = true});
  api->command_list().add_command(
      {.phrase = "rafale", .keys = "f", .repeat_count = 3, .repeat_delay_s = 0});
  api->assistant().ai_toggle_confirm_commands(true);
  api->dispatch().handle_text("tir");
  api->dispatch().handle_text("rafale");
  api->join_workers_for_tests();
  auto names = pressed();
  EXPECT_EQ(std::count(names.begin(), names.end(), "down f"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "down space"), 1);
  auto sleeps = clock.sleeps();
  // The only two-second sleep is the hold of "tir"; "rafale" has no delay between its presses.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 2.0), 1);
  // With confirmations on, a command is announced once per run, not once per press: "rafale"
  // appears once for its three presses.
  EXPECT_EQ(api->speech().pending_speech(), (std::vector<std::string>{"tir", "rafale"}));
}

TEST_F(DispatchTest, ItemsWithoutTextFieldsOrGoneAreHarmless) {
  api->command_list().add_command({.phrase = "z", .keys = "z"});
  // The list ends at index 5 here, so 999 names no item and the call does nothing.
  api->dispatch().execute_command(999);
  EXPECT_TRUE(pressed().empty());
}

// The list changes between the match and the execution (an edit, a profile switch): the item
// that matched is the one executed, never the one that took its place.
TEST_F(DispatchTest, AnEditDuringTheDispatchNeverRunsAnotherItemsKeys) {
  // Atomic because the editor thread reads it while the test thread sets it.
  std::atomic<bool> done{false};
  std::thread editor([&] {
    // "scanner" (v) and "poste combustion" (shift) trade places, again and again.
    while (!done.load()) {
      // After the first move index 1 holds "poste combustion"; the second move restores the order.
      // A dispatch that kept only the index from its match could press shift in between.
      api->command_list().move_item(1, settings::MoveDirection::down);
      api->command_list().move_item(2, settings::MoveDirection::up);
    }
  });
  for (int i = 0; i < 3000; ++i) {
    clock.advance_s(10.0);  // past the cooldown
    api->dispatch().handle_text("scanner");
    // The clock has not moved since the line above, so the shared cooldown holds back a second
    // press of scanner. "poste combustion" has a cooldown of its own, so running it by mistake
    // would still show.
    api->dispatch().handle_text("tarsa le scanner");
  }
  done = true;
  // The editor must have ended before the results are read, and a std::thread destroyed while
  // still joinable ends the program.
  editor.join();
  std::set<std::string> pressed_keys;
  // Cuts "down v" after its first blank to get the key "v". The set folds thousands of events into
  // the distinct keys, and must hold v alone, which also proves that something was pressed.
  for (const std::string& event : pressed()) pressed_keys.insert(event.substr(event.find(' ') + 1));
  EXPECT_EQ(pressed_keys, std::set<std::string>{"v"});
}

}  // namespace
}  // namespace quorix::test
