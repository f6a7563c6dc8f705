#pragma once
// Choosing the command that a recognised text names.
//
// The strict match looks for a trigger (a lower-cased variant of a phrase or synonym) contained
// in the text and prefers the longest. The fuzzy match, for speech addressed to the assistant,
// first tries the strict match under the significance rule, then the best similarity ratio
// between a trigger and the whole text, accepted from the threshold on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace quorix::voice {

inline constexpr double AI_COMMAND_MATCH_THRESHOLD = 0.6;

// The triggers of one command item, in order: the phrase P (lower case, trimmed), P with every
// "'" as a space, P without "'"; then each synonym S (lower case, trimmed) and S with "'" as a
// space. Empty triggers are left out; duplicates stay. A phrase or synonym that is not text
// gives no trigger.
std::vector<std::u32string> command_trigger_list(const Json& cmd);

// A trigger of two or more words is always significant; a one-word trigger only when its
// length is at least half the text's (lengths in code points).
bool is_significant_match(std::u32string_view trigger, std::u32string_view text_norm);

// Ratcliff/Obershelp ratio 2*M/T on code points (1.0 for two empty texts).
double similarity_ratio(std::u32string_view a, std::u32string_view b);

struct FuzzyMatch {
  std::optional<std::size_t> position;  // nothing: no match
  double ratio = 0.0;
};

// One version of the command list with its triggers prepared. Immutable, so any number of
// threads may match against it while an edit builds the next version.
class CommandMatcher {
 public:
  CommandMatcher() = default;
  explicit CommandMatcher(const Json& commands);

  // Position (title items counted) of the item with the longest contained trigger.
  std::optional<std::size_t> find_strict(std::string_view text_norm,
                                         bool require_significant = false) const;
  // (position, ratio) with ratio >= threshold, or (nothing, 0.0).
  FuzzyMatch find_fuzzy(std::string_view text_norm,
                        double threshold = AI_COMMAND_MATCH_THRESHOLD) const;

 private:
  struct Trigger;
  std::vector<Trigger> triggers_;  // in list order, each with its item's position
};

}  // namespace quorix::voice
