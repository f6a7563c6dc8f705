/*
 * Turns a recognised text into a command's key presses, a question for the assistant or the start
 * of a question wait, and journals what came of it. handle_text takes the lock and calls
 * dispatch_text, which looks at a pending wait first, then the wake word, then a strict match. On
 * the assistant's path a fuzzy match is tried before the text is asked as a question. Both kinds
 * of match lead to execute_command, which applies the cooldown, updates the overlay and the panel,
 * and hands the keys to press_command_keys.
 */
#include "app/dispatch_service.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "app/dispatch_texts.h"
#include "app/journal_texts.h"
#include "support/text.h"
#include "voice/matching.h"
#include "voice/wake_word.h"

namespace quorix {
namespace {

// Absent and null fields give an empty string; another non-string value gives its JSON text, so
// the number 5 becomes "5".
std::string text_field(const Json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string percent(double ratio) {
  return std::to_string(std::lround(ratio * 100.0)) + " %";
}

// "3 s", "2,5 s": seconds as the panel writes them.
std::string seconds_text(double s) {
  // Rounds to tenths, then trims: 2.46 becomes 2.500000, 2.5 and at last 2,5, while 3 becomes
  // 3.000000, then 3 once the zeros and the bare point are gone.
  std::string text = std::to_string(std::lround(s * 10.0) / 10.0);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (char& c : text)
    if (c == '.') c = ',';
  return text + " s";
}

// A command as the journal names it: its phrase and its keys, "scanner [V]".
std::string command_label(const Json& item) {
  std::string keys = text_field(item, "keys");
  // Changes ASCII letters alone; the bytes of an accented letter in UTF-8 lie outside a to z and
  // pass unchanged.
  for (char& c : keys)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return command_label_text(text_field(item, "phrase"), keys);
}

}  // namespace

DispatchService::DispatchService(Clock& clock, const CommandListService& commands,
                                 PanelChannel& panel, QuestionSink& questions, DispatchHost host,
                                 SyntheticInput* input, ScanCodeSender* scan_codes)
    : clock_(clock),
      commands_(commands),
      panel_(panel),
      questions_(questions),
      host_(std::move(host)),
      input_(input),
      scan_codes_(scan_codes) {
  workers_.set_failure_handler(
      [this](const std::string& what) { host_.log(background_failure_text(what), "error"); });
}

void DispatchService::register_bridge_methods(BridgeTable& table) {
  table.add("test_phrase", [this](const BridgeArgs& a) { return test_phrase(a(0, "")); });
  table.add("ai_ask", [this](const BridgeArgs& a) { return ai_ask(a(0, "")); });
  table.add("test_command", [this](const BridgeArgs& a) { return test_command(a(0)); });
  table.add("cancel_command_test", [this](const BridgeArgs&) { return cancel_command_test(); });
}

void DispatchService::set_input(SyntheticInput* input, ScanCodeSender* scan_codes) {
  if (input) input_ = input;
  if (scan_codes) scan_codes_ = scan_codes;
}

bool DispatchService::awaiting_question() const {
  std::lock_guard dispatch(mutex_);
  // A wait past its limit answers false here but stays set until dispatch_text or forget() clears
  // it. At exactly 8.0 s it still counts.
  return awaiting_question_ && clock_.now_s() - awaiting_since_s_ <= AI_QUESTION_TIMEOUT;
}

void DispatchService::forget() {
  std::lock_guard dispatch(mutex_);
  last_trigger_s_.clear();
  awaiting_question_ = false;
}

std::string DispatchService::nearest_command_text(const CommandSnapshot& snapshot,
                                                  std::string_view text_norm,
                                                  std::string_view prefix, double at_least) const {
  // The 0.0 threshold asks for the best match however distant; the caller's own limit is applied
  // to the result.
  voice::FuzzyMatch best = snapshot.matcher.find_fuzzy(text_norm, 0.0);
  if (!best.position || *best.position >= snapshot.items.size() || best.ratio <= 0.0 ||
      best.ratio < at_least)
    return "";
  return closest_command_text(prefix, text_field(snapshot.items[*best.position], "phrase"),
                              percent(best.ratio));
}

void DispatchService::handle_text(std::string_view text, std::optional<double> confidence) {
  std::lock_guard dispatch(mutex_);
  const std::string heard = trim(text);
  std::string kind = "info";
  // Runs even for empty text, which ends a pending wait although it writes no line.
  const std::string outcome = dispatch_text(heard, kind);
  if (heard.empty() || outcome.empty()) return;
  const std::optional<std::string> confidence_text =
      confidence ? std::optional(percent(std::clamp(*confidence, 0.0, 1.0))) : std::nullopt;
  host_.log(heard_text(heard, confidence_text, outcome), kind);
}

std::string DispatchService::dispatch_text(const std::string& text, std::string& kind) {
  std::lock_guard dispatch(mutex_);
  // One version of the list for the whole text: the item that matched is the one executed.
  const std::shared_ptr<const CommandSnapshot> snapshot = commands_.snapshot();
  std::u32string n = to_lower(trim(std::u32string_view(utf8_to_u32(text))));
  std::string name = questions_.assistant_name();
  std::u32string wake = to_lower(trim(std::u32string_view(utf8_to_u32(name))));

  auto ask = [&](const std::string& question) {
    host_.show_phrase(question);
    questions_.ask(question);
    // A question that came close to a command says which: the player may have meant it.
    const std::string nearest =
        nearest_command_text(*snapshot, lower_trim(question), NEAREST_TO_QUESTION_PREFIX, 0.4);
    return question_outcome_text(name, question, nearest);
  };
  // A command chosen on the assistant's path, or nothing when the fuzzy match chose none.
  auto assistant_command = [&](const std::string& q) -> std::optional<std::string> {
    const std::string t = lower_trim(q);
    if (t.empty()) return std::nullopt;
    voice::FuzzyMatch match = snapshot->matcher.find_fuzzy(t, voice::AI_COMMAND_MATCH_THRESHOLD);
    if (!match.position) return std::nullopt;
    // Also returns a text when the cooldown refused the command, so a matched phrase is not then
    // asked as a question.
    return execute_and_describe(*snapshot, *match.position, true, match.ratio, kind);
  };

  if (awaiting_question_) {
    // Cleared before the timeout check, so a late text also ends the wait: it yields the timed-out
    // line without being matched, and the next text takes the normal path.
    awaiting_question_ = false;
    if (clock_.now_s() - awaiting_since_s_ > AI_QUESTION_TIMEOUT)
      return question_timed_out_text(name);
    if (n.empty()) return "";
    const std::string q = trim(text);
    if (auto done = assistant_command(q)) return *done;
    return ask(q);
  }

  std::size_t at = voice::find_whole_word(n, wake);
  if (at != std::u32string::npos) {
    // With the wake word "nova", "dis nova ouvre la porte" becomes "dis ouvre la porte": the
    // inserted space keeps the two sides apart and collapse_blanks removes the surplus. The
    // offsets count code points, as both strings are UTF-32.
    std::u32string rest = n.substr(0, at) + U" " + n.substr(at + wake.size());
    std::string q = u32_to_utf8(collapse_blanks(rest));
    if (!q.empty()) {
      if (auto done = assistant_command(q)) return *done;
      return ask(q);
    }
    awaiting_question_ = true;
    awaiting_since_s_ = clock_.now_s();
    return awaiting_question_text(name);
  }

  const std::string plain = u32_to_utf8(n);
  if (plain.empty()) return "";
  if (auto idx = snapshot->matcher.find_strict(plain, false))
    return execute_and_describe(*snapshot, *idx, false, 1.0, kind);
  return no_command_text(nearest_command_text(*snapshot, plain, NEAREST_COMMAND_PREFIX));
}

std::string DispatchService::execute_and_describe(const CommandSnapshot& snapshot, std::size_t idx,
                                                  bool via_ai, double ratio, std::string& kind) {
  if (idx >= snapshot.items.size()) return NO_COMMAND_TEXT;
  const std::string label = command_label(snapshot.items[idx]);
  if (!execute_command(snapshot, idx)) {
    return command_cooldown_text(label, seconds_text(host_.run_settings().trigger_cooldown_s));
  }
  // Set after the refusals above, so a command that did not run keeps the caller's kind.
  kind = "success";
  return command_run_text(label, via_ai ? std::optional(questions_.assistant_name()) : std::nullopt,
                          percent(ratio));
}

bool DispatchService::execute_command(std::size_t idx) {
  std::lock_guard dispatch(mutex_);
  // The temporary shared_ptr lives until the full expression ends, which keeps the list alive
  // during the call.
  return execute_command(*commands_.snapshot(), idx);
}

bool DispatchService::execute_command(const CommandSnapshot& snapshot, std::size_t idx) {
  std::lock_guard dispatch(mutex_);
  if (idx >= snapshot.typed.size()) return false;
  const auto* command = std::get_if<voice::Command>(&snapshot.typed[idx]);
  if (!command) return false;  // a heading has no keys
  const std::string& phrase = command->phrase;
  const std::string& keys = command->keys;
  // Cooldowns are kept by trimmed, lower-cased phrase, so two items with the same phrase share
  // one.
  std::string key = lower_trim(phrase);
  double now = clock_.now_s();
  auto last = last_trigger_s_.find(key);
  const CommandRunSettings settings = host_.run_settings();
  // With a 3 s cooldown and a last run at 10.0, a try at 12.9 is refused and one at 13.0 runs.
  if (now - (last == last_trigger_s_.end() ? 0.0 : last->second) < settings.trigger_cooldown_s)
    return false;
  // Set before the keys go down, so the cooldown counts from the start of a run; a refused try
  // does not extend it.
  last_trigger_s_[key] = now;

  host_.show_phrase(phrase);
  host_.show_last_command(last_command_text(phrase, keys));
  // The panel shows the list in force: the highlight goes to this item only while that list
  // is still the one the match was made on.
  if (commands_.snapshot().get() == &snapshot) panel_.flash(idx);
  press_command_keys(*command);
  if (settings.confirm_commands_voice) host_.speak(phrase);
  return true;
}

// A hold or a repetition goes to a worker thread, since it would otherwise keep the caller, and on
// the dispatch path mutex_, for its whole length. The lambda copies the values because the command
// may be gone before the thread ends. A single tap stays on the calling thread and waits 0.05 s.
void DispatchService::press_command_keys(const voice::Command& command) {
  const std::string& keys = command.keys;
  const bool hold = command.hold;
  const std::int64_t count = command.repeat_count;
  const double delay = command.repeat_delay_s;
  if (hold || count > 1) {
    workers_.spawn(
        [this, keys, hold, count, delay] { press_keys_repeated(keys, hold, count, delay); });
  } else {
    press_keys(keys, false);
  }
}

}  // namespace quorix
