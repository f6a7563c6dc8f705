/*
 * Compares the normalised triggers of the commands in a JSON list to find those that two commands
 * share. Both searches get triggers from command_trigger_list, skip titles and return nothing when
 * the list is not an array.
 */
#include "voice/trigger_conflicts.h"

#include <algorithm>
#include <unordered_map>

#include "support/text.h"
#include "voice/matching.h"

namespace quorix::voice {
namespace {

bool is_command(const Json& item) {
  // An item without a "type" counts as a command.
  return item.is_object() && item.value("type", std::string("command")) != "title";
}

bool shares(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b,
            std::u32string* which = nullptr) {
  for (const std::u32string& t : a) {
    if (std::find(b.begin(), b.end(), t) != b.end()) {
      if (which) *which = t;
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<TriggerConflict> shadowed_triggers(const Json& items) {
  std::vector<TriggerConflict> out;
  if (!items.is_array()) return out;
  // The first command that has each trigger.
  std::unordered_map<std::u32string, std::size_t> owner;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!is_command(items[i])) continue;
    std::optional<std::size_t> by;
    std::u32string shared;
    for (const std::u32string& t : command_trigger_list(items[i])) {
      // emplace leaves an existing entry alone, so the earliest command keeps the trigger. The
      // loop goes on after a clash to register the rest: with 0 = {stop} and 1 = {stop, halt}, the
      // result is {1, 0, "stop"}, and a later "halt" is reported against 1.
      auto [it, inserted] = owner.emplace(t, i);
      // A command that repeats its own trigger is no conflict.
      if (!inserted && it->second != i && !by) {
        by = it->second;
        shared = t;
      }
    }
    if (by) out.push_back({i, *by, u32_to_utf8(shared)});
  }
  return out;
}

std::vector<std::size_t> commands_sharing_text(const Json& items, std::string_view text,
                                               bool as_synonym, std::optional<std::size_t> self) {
  std::vector<std::size_t> out;
  if (!items.is_array()) return out;
  // The text goes through a made-up item so that it is normalised exactly like the triggers of the
  // list.
  Json probe = as_synonym ? Json{{"phrase", ""}, {"synonyms", Json::array({std::string(text)})}}
                          : Json{{"phrase", std::string(text)}};
  const std::vector<std::u32string> mine = command_trigger_list(probe);
  if (mine.empty()) return out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if ((self && *self == i) || !is_command(items[i])) continue;
    if (shares(mine, command_trigger_list(items[i]))) out.push_back(i);
  }
  return out;
}

}  // namespace quorix::voice
