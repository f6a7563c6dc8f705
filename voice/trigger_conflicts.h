#pragma once
// Phrases that name two commands at once. When a trigger of a command (a phrase or synonym after
// the matching's own normalisation: lower case, trimmed, "'" as a space or left out) equals a
// trigger of an earlier command, the earlier one always wins the match: the later one can never
// fire through it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace quorix::voice {

struct TriggerConflict {
  std::size_t index = 0;  // the command that cannot fire through the trigger
  std::size_t by = 0;     // the earlier command that takes it
  std::string trigger;
  bool operator==(const TriggerConflict&) const = default;
};

// Every command of the list with a trigger that an earlier command has too, in list order, each
// pair once (the first trigger they share).
std::vector<TriggerConflict> shadowed_triggers(const Json& items);

// The commands of the list (positions, in order) that share a trigger with `text` used as the
// phrase (or, with `as_synonym`, as a synonym) of the item at `self`; `self` itself is left out.
std::vector<std::size_t> commands_sharing_text(const Json& items, std::string_view text,
                                               bool as_synonym, std::optional<std::size_t> self);

}  // namespace quorix::voice
