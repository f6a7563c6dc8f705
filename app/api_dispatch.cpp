#include <cmath>

#include "app/api.h"
#include "support/text.h"
#include "voice/wake_word.h"

namespace quorix {

void Api::_handle_text(std::string_view text) {
  std::lock_guard dispatch(_dispatch_mutex);
  // One version of the list for the whole text: the item that matched is the one executed.
  const std::shared_ptr<const CommandSnapshot> snapshot = commands_snapshot();
  std::u32string n = to_lower(trim(std::u32string_view(utf8_to_u32(text))));
  std::string name = ai_name();
  std::u32string wake = to_lower(trim(std::u32string_view(utf8_to_u32(name))));

  auto ask = [&](const std::string& question) {
    _log("Question pour " + name + " : « " + question + " »", "info");
    _overlay_set_phrase(question);
    _ai_ask(question);
  };

  if (_ai_awaiting_question) {
    _ai_awaiting_question = false;
    if (clock_.now_s() - _ai_awaiting_since > AI_QUESTION_TIMEOUT) {
      _log("(" + name + " : délai dépassé, annulé)", "info");
      return;
    }
    if (!n.empty()) {
      std::string q = trim(text);
      if (!_try_execute_command_from_ai_text(*snapshot, q)) ask(q);
    }
    return;
  }

  std::size_t at = voice::find_whole_word(n, wake);
  if (at != std::u32string::npos) {
    std::u32string rest = n.substr(0, at) + U" " + n.substr(at + wake.size());
    std::string q = u32_to_utf8(collapse_blanks(rest));
    if (!q.empty()) {
      if (!_try_execute_command_from_ai_text(*snapshot, q)) ask(q);
      return;
    }
    _ai_awaiting_question = true;
    _ai_awaiting_since = clock_.now_s();
    _log(name + " à l'écoute, pose ta question...", "info");
    return;
  }

  if (auto idx = snapshot->matcher.find_strict(u32_to_utf8(n), false))
    _execute_command(*snapshot, *idx, false);
}

bool Api::_try_execute_command_from_ai_text(std::string_view text) {
  std::lock_guard dispatch(_dispatch_mutex);
  return _try_execute_command_from_ai_text(*commands_snapshot(), text);
}

bool Api::_try_execute_command_from_ai_text(const CommandSnapshot& snapshot,
                                            std::string_view text) {
  std::lock_guard dispatch(_dispatch_mutex);
  std::string t = lower_trim(text);
  if (t.empty()) return false;
  voice::FuzzyMatch match = snapshot.matcher.find_fuzzy(t, voice::AI_COMMAND_MATCH_THRESHOLD);
  if (!match.position) return false;
  _execute_command(snapshot, *match.position, true, match.ratio);
  return true;
}

void Api::_execute_command(std::size_t idx, bool via_ai, double ratio) {
  std::lock_guard dispatch(_dispatch_mutex);
  _execute_command(*commands_snapshot(), idx, via_ai, ratio);
}

void Api::_execute_command(const CommandSnapshot& snapshot, std::size_t idx, bool via_ai,
                           double ratio) {
  std::lock_guard dispatch(_dispatch_mutex);
  if (idx >= snapshot.typed.size()) return;
  const auto* command = std::get_if<voice::Command>(&snapshot.typed[idx]);
  if (!command) return;  // a heading has no keys
  const std::string& phrase = command->phrase;
  const std::string& keys = command->keys;
  std::string key = lower_trim(phrase);
  double now = clock_.now_s();
  auto last = last_trigger.find(key);
  assistant::AiSettings settings = _ai_settings.get();
  if (now - (last == last_trigger.end() ? 0.0 : last->second) < settings.trigger_cooldown) return;
  last_trigger[key] = now;

  if (via_ai) {
    long percent = std::lround(ratio * 100.0);
    _log("  → Commande reconnue via " + settings.ai_name + " (ressemblance " +
             std::to_string(percent) + "%) : touche(s) '" + keys + "'",
         "success");
  } else {
    _log("  → Action déclenchée : touche(s) '" + keys + "'", "success");
  }
  _overlay_set_phrase(phrase);
  _overlay_set_last_command(phrase + " (" + keys + ")");
  // The panel shows the list in force: the highlight goes to this item only while that list
  // is still the one the match was made on.
  if (commands_snapshot().get() == &snapshot) _flash(idx);

  const bool hold = command->hold;
  const std::int64_t count = command->repeat_count;
  const double delay = command->repeat_delay_s;
  if (hold || count > 1) {
    _workers.spawn(
        [this, keys, hold, count, delay] { _press_keys_repeated(keys, hold, count, delay); });
  } else {
    _press_keys(keys, false);
  }
  if (settings.confirm_commands_voice) _speak(phrase);
}

}  // namespace quorix
