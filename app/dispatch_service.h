#pragma once
// The dispatch: what a recognised text becomes (a command's keys, a question for the assistant,
// the start of the question wait, or nothing), the keys and mouse buttons it presses, and the
// panel's dry runs of it (the phrase tester, the typed question, the key test). It owns the
// cooldowns (`last_trigger_s_`), the question wait, the dispatch's lock, the synthetic-input
// facility it presses with and the threads of holds, repetitions and the key test's countdown,
// and registers its bridge methods.
//
// It reads the command list's snapshots and reaches the rest through small interfaces handed
// at construction: the panel's pushes, the assistant's name and question entry (QuestionSink),
// and a DispatchHost (the journal line, the assistant's settings for a command's run, what
// shows and says a command: the overlay, the speech).
//
// Threads: the listen thread calls handle_text; bridge calls arrive on the host's threads;
// holds, repetitions and the key test's countdown run on threads of `workers_`, joined by
// stop() and by the destructor. Every method may be called from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge_table.h"
#include "app/command_list_service.h"
#include "app/panel_channel.h"
#include "app/question_sink.h"
#include "platform/synthetic_input.h"
#include "support/clock.h"
#include "support/json.h"
#include "support/thread_group.h"
#include "voice/command.h"

namespace quorix {

// How long after the bare wake word the next text counts as the question.
inline constexpr double AI_QUESTION_TIMEOUT = 8.0;
inline constexpr double TAP_DURATION_SECONDS = 0.05;
// The synthetic-input facility as the "missing module" messages name it (what it does, as the
// start-up check names it, whichever backend this session would use).
inline constexpr const char* SYNTHETIC_INPUT_COMPONENT = "simulation clavier";

// What the dispatch reads of the assistant's settings when a command runs, one copy per run.
struct CommandRunSettings {
  double trigger_cooldown_s = 0.0;
  bool confirm_commands_voice = false;
};

// What the dispatch needs from the rest of the controller.
struct DispatchHost {
  // Writes one journal line (text, kind).
  std::function<void(std::string_view text, std::string_view kind)> log;
  // The cooldown and the spoken confirmation in force.
  std::function<CommandRunSettings()> run_settings;
  // The overlay's phrase line (a command's phrase, a question) and its last command.
  std::function<void(std::string_view text)> show_phrase;
  std::function<void(std::string_view text)> show_last_command;
  // Says a command's phrase (the spoken confirmation); never waits.
  std::function<void(std::string_view text)> speak;
};

class DispatchService {
 public:
  static constexpr double HOLD_DURATION_SECONDS = 2.0;
  static constexpr double COMMAND_TEST_DELAY_S = 3.0;

  // `clock`, `commands`, `panel` and `questions` must outlive this object; a null facility is
  // a missing one until set_input gives it.
  DispatchService(Clock& clock, const CommandListService& commands, PanelChannel& panel,
                  QuestionSink& questions, DispatchHost host, SyntheticInput* input,
                  ScanCodeSender* scan_codes);
  ~DispatchService() { stop(); }
  DispatchService(const DispatchService&) = delete;
  DispatchService& operator=(const DispatchService&) = delete;

  // Adds the phrase tester, the typed question and the key test to the bridge.
  void register_bridge_methods(BridgeTable& table);

  // The facilities that start-up loads after construction; a null one leaves it as it is.
  void set_input(SyntheticInput* input, ScanCodeSender* scan_codes);
  bool has_input() const { return input_.load() != nullptr; }

  // ---- Recognised-text dispatch and execution (listen thread) ----
  // The text is matched and executed against one snapshot of the list, so an edit or a
  // profile switch in between never runs another item's keys. Each text writes one journal
  // line: what was heard (with the recogniser's mean word confidence, when it gave one) and
  // what came of it, "Reconnu : « … » → scanner [V] (100 %)".
  void handle_text(std::string_view text, std::optional<double> confidence = std::nullopt);
  // Executes the item at `idx` of the current list; false when it did not run (no such item,
  // a heading, its cooldown).
  bool execute_command(std::size_t idx);
  // Executes the item at `idx` of `snapshot`, the list that the match was made on.
  bool execute_command(const CommandSnapshot& snapshot, std::size_t idx);
  // Presses an item's keys as its hold and repetitions say (a thread of its own for those).
  void press_command_keys(const voice::Command& command);
  // Whether the next text is taken as the question (the wait is on and not yet past
  // AI_QUESTION_TIMEOUT), as the listen thread's choice of recogniser needs it.
  bool awaiting_question() const;
  // Forgets the cooldowns and the question wait (the reset), while the listen thread may still
  // be dispatching.
  void forget();

  // ---- Key and mouse-button simulation ----
  void send_raw_scan_code(int scan_code, bool key_up = false);
  void press_keys(std::string_view keys_str, bool hold = false);
  void press_keys_repeated(std::string_view keys_str, bool hold = false,
                           std::int64_t repeat_count = 1, double repeat_delay = 0.1);

  // ---- Phrase tester, typed questions, the key test (bridge methods) ----
  // The route a typed phrase would take as recognised speech, without any effect.
  Json test_phrase(const Json& text);
  // A question typed in the chat, sent to the assistant as a spoken one would be.
  Json ai_ask(const Json& text);
  // Presses the command's keys once COMMAND_TEST_DELAY_S have passed (time to switch to the
  // game), then logs it and pushes commandTestDone(index); answers `ok` and the `delay`, or a
  // refusal (no such command, unknown keys, no synthetic input) at once.
  Json test_command(const Json& index);
  Json cancel_command_test();

  // Interrupts the waits of holds, repetitions and the countdown, and joins their threads;
  // nothing starts afterwards. Idempotent.
  void stop() { workers_.stop_and_join(); }
  // Waits for the hold, repetition and countdown threads started so far (tests).
  void join_workers_for_tests() { workers_.join_finished_for_tests(); }

 private:
  // The dispatch of one text: what came of it, for the journal line ("" for nothing), and the
  // line's kind ("success" when a command ran). Under mutex_.
  std::string dispatch_text(const std::string& text, std::string& kind);
  std::string execute_and_describe(const CommandSnapshot& snapshot, std::size_t idx, bool via_ai,
                                   double ratio, std::string& kind);
  // "mode quantique, 48 %" after `prefix`: the command closest to the text, or "" when none
  // comes to `at_least`.
  std::string nearest_command_text(const CommandSnapshot& snapshot, std::string_view text_norm,
                                   std::string_view prefix, double at_least = 0.0) const;

  Clock& clock_;
  const CommandListService& commands_;
  PanelChannel& panel_;
  QuestionSink& questions_;
  const DispatchHost host_;
  // Set at construction or later by set_input; read by many threads.
  std::atomic<SyntheticInput*> input_{nullptr};
  std::atomic<ScanCodeSender*> scan_codes_{nullptr};
  // Held by the dispatch of one text and by forget(). Recursive: the dispatch executes under
  // it what it matched.
  mutable std::recursive_mutex mutex_;
  std::map<std::string, double> last_trigger_s_;  // normalised phrase to its last run; under mutex_
  bool awaiting_question_ = false;                // under mutex_
  double awaiting_since_s_ = 0.0;                 // under mutex_
  // The key test counting down: a newer test or a cancel makes an older one do nothing.
  std::atomic<std::uint64_t> command_test_generation_{0};
  // Holds, repetitions and the key test's countdown; last member, so it is joined first.
  ThreadGroup workers_;
};

}  // namespace quorix
