/*
 * Turns recognised text into a command, a question for the assistant, or a journal line saying
 * that nothing matched. _dispatch_text tries a pending question first, then the assistant's name
 * within the text, then a strict match; on the assistant's path a fuzzy command match comes before
 * the question is sent. The steps lock _dispatch_mutex again as they call each other, so it must
 * be recursive. A position found in a snapshot has meaning only in that snapshot, which is why it
 * is passed along down to _execute_command.
 */
#include <cmath>

#include "app/api.h"
#include "support/text.h"
#include "voice/wake_word.h"

namespace quorix {
namespace {

std::string text_field(const Json& item, const char* key) {
  // A missing or null field gives an empty text, and a value that is not a string gives its JSON
  // form, so the number 12 reads "12".
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string percent(double ratio) {
  // A ratio of 0.876 becomes 87.6, is rounded to 88 and reads "88 %".
  return std::to_string(std::lround(ratio * 100.0)) + " %";
}

// "3 s", "2,5 s": seconds as the panel writes them.
std::string seconds_text(double s) {
  // Rounded to a tenth first, then trimmed: 2.5 gives "2.500000", "2.5", "2,5". For 10 the text is
  // "10.000000", and the point stops the erasing, so the zero of "10" survives; the bare point is
  // dropped next.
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
  // Only the letters a to z are raised, so the bytes of accented characters in UTF-8 stay intact.
  for (char& c : keys)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text_field(item, "phrase") + " [" + keys + "]";
}

}  // namespace

std::string Api::_nearest_command_text(const CommandSnapshot& snapshot, std::string_view text_norm,
                                       std::string_view prefix, double at_least) const {
  // Searches with a threshold of 0 to get the closest command however far it is, then applies
  // at_least: with 0.4, a ratio of 0.35 gives no text. The result is only a hint for the journal
  // and runs nothing.
  voice::FuzzyMatch best = snapshot.matcher.find_fuzzy(text_norm, 0.0);
  if (!best.position || *best.position >= snapshot.items.size() || best.ratio <= 0.0 ||
      best.ratio < at_least)
    return "";
  return std::string(prefix) + text_field(snapshot.items[*best.position], "phrase") + ", " +
         percent(best.ratio);
}

void Api::_handle_text(std::string_view text, std::optional<double> confidence) {
  std::lock_guard dispatch(_dispatch_mutex);
  const std::string heard = trim(text);
  std::string kind = "info";
  const std::string outcome = _dispatch_text(heard, kind);
  // An empty outcome means there is nothing worth a journal line. kind starts as "info" and
  // becomes "success" only when a command was run.
  if (heard.empty() || outcome.empty()) return;
  std::string line = "Reconnu : « " + heard + " »";
  if (confidence) line += " (confiance " + percent(std::clamp(*confidence, 0.0, 1.0)) + ")";
  _log(line + " → " + outcome, kind);
}

std::string Api::_dispatch_text(const std::string& text, std::string& kind) {
  std::lock_guard dispatch(_dispatch_mutex);
  // One version of the list for the whole text: the item that matched is the one executed.
  const std::shared_ptr<const CommandSnapshot> snapshot = commands_snapshot();
  // Lower-cased and trimmed for matching, and held in UTF-32 so that positions count code points.
  // A pending question is taken from the original text, which keeps its capitals.
  std::u32string n = to_lower(trim(std::u32string_view(utf8_to_u32(text))));
  std::string name = _questions().assistant_name();
  std::u32string wake = to_lower(trim(std::u32string_view(utf8_to_u32(name))));

  auto ask = [&](const std::string& question) {
    overlay_.set_phrase(question);
    _questions().ask(question);
    std::string out = "question pour " + name + " : « " + question + " »";
    // A question that came close to a command says which: the player may have meant it.
    const std::string nearest =
        _nearest_command_text(*snapshot, lower_trim(question), "commande la plus proche : ", 0.4);
    if (!nearest.empty()) out += " (" + nearest + ")";
    return out;
  };
  // A command chosen on the assistant's path, or nothing when the fuzzy match chose none.
  auto assistant_command = [&](const std::string& q) -> std::optional<std::string> {
    const std::string t = lower_trim(q);
    if (t.empty()) return std::nullopt;
    voice::FuzzyMatch match = snapshot->matcher.find_fuzzy(t, voice::AI_COMMAND_MATCH_THRESHOLD);
    if (!match.position) return std::nullopt;
    // A command held back by its cooldown still counts as chosen: the text describes the refusal
    // and is not sent on as a question.
    return _execute_and_describe(*snapshot, *match.position, true, match.ratio, kind);
  };

  if (_ai_awaiting_question) {
    // Cleared before the checks, so a wait ends with the next text whatever it is. An empty text
    // closes it silently, and one that comes too late is dropped rather than tried as a command.
    _ai_awaiting_question = false;
    if (clock_.now_s() - _ai_awaiting_since > AI_QUESTION_TIMEOUT)
      return "(" + name + " : délai dépassé, annulé)";
    if (n.empty()) return "";
    const std::string q = trim(text);
    if (auto done = assistant_command(q)) return *done;
    return ask(q);
  }

  std::size_t at = voice::find_whole_word(n, wake);
  if (at != std::u32string::npos) {
    // Cuts the name out and puts a space in its place so that its neighbours cannot join. With the
    // name "nova", "dis nova ouvre" leaves "dis", blanks and "ouvre", which collapse to "dis
    // ouvre".
    std::u32string rest = n.substr(0, at) + U" " + n.substr(at + wake.size());
    std::string q = u32_to_utf8(collapse_blanks(rest));
    if (!q.empty()) {
      if (auto done = assistant_command(q)) return *done;
      return ask(q);
    }
    // The name came alone, so the next text is taken as the question, provided it arrives within
    // AI_QUESTION_TIMEOUT of this moment.
    _ai_awaiting_question = true;
    _ai_awaiting_since = clock_.now_s();
    return name + " à l'écoute, pose ta question...";
  }

  const std::string plain = u32_to_utf8(n);
  if (plain.empty()) return "";
  // Without the assistant's name only a strict match runs a command; a near miss is named in the
  // journal and nothing is pressed.
  if (auto idx = snapshot->matcher.find_strict(plain, false))
    return _execute_and_describe(*snapshot, *idx, false, 1.0, kind);
  const std::string nearest = _nearest_command_text(*snapshot, plain, "plus proche : ");
  return nearest.empty() ? "aucune commande" : "aucune commande (" + nearest + ")";
}

std::string Api::_execute_and_describe(const CommandSnapshot& snapshot, std::size_t idx,
                                       bool via_ai, double ratio, std::string& kind) {
  if (idx >= snapshot.items.size()) return "aucune commande";
  const std::string label = command_label(snapshot.items[idx]);
  if (!_execute_command(snapshot, idx, via_ai, ratio)) {
    return label + " non relancée : déjà lancée il y a moins de " +
           seconds_text(assistant_->settings().trigger_cooldown);
  }
  kind = "success";
  return label + (via_ai ? " via " + _questions().assistant_name() : std::string()) + " (" +
         percent(ratio) + ")";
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
  // True says that the text matched a command, not that keys were pressed: the cooldown may have
  // held them back.
  return true;
}

bool Api::_execute_command(std::size_t idx, bool via_ai, double ratio) {
  std::lock_guard dispatch(_dispatch_mutex);
  return _execute_command(*commands_snapshot(), idx, via_ai, ratio);
}

bool Api::_execute_command(const CommandSnapshot& snapshot, std::size_t idx, bool /*via_ai*/,
                           double /*ratio*/) {
  std::lock_guard dispatch(_dispatch_mutex);
  if (idx >= snapshot.typed.size()) return false;
  const auto* command = std::get_if<voice::Command>(&snapshot.typed[idx]);
  if (!command) return false;  // a heading has no keys
  const std::string& phrase = command->phrase;
  const std::string& keys = command->keys;
  // The cooldown goes by phrase, not by position, so two items with the same phrase share it, and
  // it carries over when the list is replaced.
  std::string key = lower_trim(phrase);
  double now = clock_.now_s();
  auto last = last_trigger.find(key);
  assistant::AiSettings settings = assistant_->settings();
  // With a cooldown of 3 s and a last run at 100, a try at 102.5 is refused and one at 103 passes.
  // A refused try does not store its time, so repeating the phrase does not prolong the wait.
  if (now - (last == last_trigger.end() ? 0.0 : last->second) < settings.trigger_cooldown)
    return false;
  last_trigger[key] = now;

  overlay_.set_phrase(phrase);
  overlay_.set_last_command(phrase + " (" + keys + ")");
  // The panel shows the list in force: the highlight goes to this item only while that list
  // is still the one the match was made on.
  if (commands_snapshot().get() == &snapshot) _flash(idx);
  _press_command_keys(*command);
  if (settings.confirm_commands_voice) speech_->say(phrase);
  return true;
}

void Api::_press_command_keys(const voice::Command& command) {
  const std::string& keys = command.keys;
  const bool hold = command.hold;
  const std::int64_t count = command.repeat_count;
  const double delay = command.repeat_delay_s;
  // Holding or repeating keys takes time, and the caller holds _dispatch_mutex, so this goes to a
  // worker. The lambda copies the values because the command belongs to a snapshot that may be
  // gone by then. A single press is done right here.
  if (hold || count > 1) {
    _workers.spawn(
        [this, keys, hold, count, delay] { _press_keys_repeated(keys, hold, count, delay); });
  } else {
    _press_keys(keys, false);
  }
}

}  // namespace quorix
