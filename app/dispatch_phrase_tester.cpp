// The phrase tester and the typed question: a text from the panel taken through the steps of
// recognised speech, the first without any effect, the second straight to the assistant.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch_service.h"
#include "app/dispatch_texts.h"
#include "settings/command_editing.h"
#include "support/text.h"
#include "voice/key_names.h"
#include "voice/matching.h"
#include "voice/wake_word.h"

namespace quorix {
namespace {

Json field_or_null(const Json& item, const char* key) {
  auto it = item.find(key);
  return it == item.end() ? Json(nullptr) : *it;
}

// The trigger of `item` that decided a strict match: the longest one contained in the text.
Json strict_trigger(const Json& item, std::u32string_view text, bool require_significant) {
  std::optional<std::u32string> best;
  for (const std::u32string& t : voice::command_trigger_list(item)) {
    if (text.find(t) == std::u32string_view::npos) continue;
    if (require_significant && !voice::is_significant_match(t, text)) continue;
    if (!best || t.size() > best->size()) best = t;
  }
  return best ? Json(u32_to_utf8(*best)) : Json(nullptr);
}

// The trigger of `item` closest to the text, as the fuzzy match measured it (the text with its
// apostrophes as spaces counts too).
Json closest_trigger(const Json& item, std::u32string_view text) {
  std::u32string variant(text);
  std::replace(variant.begin(), variant.end(), U'\'', U' ');
  std::optional<std::u32string> best;
  double best_ratio = -1.0;
  for (const std::u32string& t : voice::command_trigger_list(item)) {
    double r = std::max(voice::similarity_ratio(t, text), voice::similarity_ratio(t, variant));
    if (r > best_ratio) {
      best_ratio = r;
      best = t;
    }
  }
  return best ? Json(u32_to_utf8(*best)) : Json(nullptr);
}

}  // namespace

Json DispatchService::test_phrase(const Json& text_value) {
  const std::string text = settings::argument_text(text_value);
  Json answer = {{"route", "none"},
                 {"index", nullptr},
                 {"phrase", nullptr},
                 {"keys", nullptr},
                 {"trigger", nullptr},
                 {"ratio", nullptr},
                 {"unknownKeys", Json::array()},
                 {"shadowed", Json::array()}};
  const std::u32string n = to_lower(trim(std::u32string_view(utf8_to_u32(text))));
  const std::u32string wake =
      to_lower(trim(std::u32string_view(utf8_to_u32(questions_.assistant_name()))));
  auto snapshot = commands_.snapshot();

  auto command = [&](const char* route, std::size_t index, double ratio, Json trigger) {
    const Json& item = snapshot->items[index];
    answer["route"] = route;
    answer["index"] = index;
    answer["phrase"] = field_or_null(item, "phrase");
    answer["keys"] = field_or_null(item, "keys");
    answer["ratio"] = ratio;
    // Keys the input facility does not know: nothing would be pressed for them.
    if (auto keys = item.find("keys"); keys != item.end() && keys->is_string()) {
      for (const auto& u :
           voice::check_key_string(keys->get<std::string>(), voice::KeyUse::Command).unknown)
        answer["unknownKeys"].push_back(u.name);
    }
    // The commands that share the deciding trigger can never fire through it.
    if (trigger.is_string()) {
      const std::u32string t = utf8_to_u32(trigger.get<std::string>());
      for (std::size_t i = 0; i < snapshot->items.size(); ++i) {
        if (i == index) continue;
        const auto triggers = voice::command_trigger_list(snapshot->items[i]);
        if (std::find(triggers.begin(), triggers.end(), t) == triggers.end()) continue;
        answer["shadowed"].push_back(
            {{"index", i}, {"phrase", field_or_null(snapshot->items[i], "phrase")}});
      }
    }
    answer["trigger"] = std::move(trigger);
  };

  const std::size_t at = voice::find_whole_word(n, wake);
  if (at != std::u32string::npos) {
    const std::u32string rest =
        collapse_blanks(n.substr(0, at) + U" " + n.substr(at + wake.size()));
    if (rest.empty()) {
      answer["route"] = "wake_word";
      return answer;
    }
    const std::u32string question = to_lower(trim(std::u32string_view(rest)));
    voice::FuzzyMatch match = snapshot->matcher.find_fuzzy(u32_to_utf8(question));
    if (match.position && *match.position < snapshot->items.size()) {
      const Json& item = snapshot->items[*match.position];
      Json trigger = match.ratio >= 1.0 ? strict_trigger(item, question, true)
                                        : closest_trigger(item, question);
      command("assistant_command", *match.position, match.ratio, std::move(trigger));
      return answer;
    }
    answer["route"] = "question";
    answer["phrase"] = u32_to_utf8(rest);
    return answer;
  }

  if (auto index = snapshot->matcher.find_strict(u32_to_utf8(n));
      index && *index < snapshot->items.size()) {
    command("command", *index, 1.0, strict_trigger(snapshot->items[*index], n, false));
  }
  return answer;
}

Json DispatchService::ai_ask(const Json& text_value) {
  const std::string question = trim(settings::argument_text(text_value));
  if (question.empty()) return {{"ok", false}, {"error", QUESTION_EMPTY_TEXT}};
  host_.log(question_asked_text(questions_.assistant_name(), question), "info");
  host_.show_phrase(question);
  questions_.ask(question);
  return {{"ok", true}};
}

}  // namespace quorix
