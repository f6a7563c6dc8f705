#pragma once
// Choosing the command that a recognised text names.
//
// The strict match looks for a trigger (a lower-cased variant of a phrase or synonym) contained
// in the text and prefers the longest. The fuzzy match, for speech addressed to the assistant,
// first tries the strict match under the significance rule, then the best similarity ratio
// between a trigger and the whole text, accepted from the threshold on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/object_pool.h"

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

  bool operator==(const FuzzyMatch&) const = default;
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
  // (position, ratio) with ratio >= threshold, or (nothing, 0.0). A significant strict match
  // gives the ratio 1.0; a threshold of 0.0 gives the best ratio found, however low.
  FuzzyMatch find_fuzzy(std::string_view text_norm,
                        double threshold = AI_COMMAND_MATCH_THRESHOLD) const;

 private:
  // One distinct trigger. A later copy of the same text cannot change any result (ties keep the
  // earlier item), so only the first occurrence is kept.
  struct Trigger {
    std::size_t position = 0;       // of its item in the list, title items counted
    std::uint32_t begin = 0;        // into chars_ and ids_
    std::uint32_t length = 0;       // in code points
    std::uint32_t hist_begin = 0;   // into histogram_
    std::uint32_t hist_size = 0;    // number of distinct characters
    std::uint32_t apostrophes = 0;  // how many "'" it holds
    std::uint32_t spaces = 0;       // how many " " it holds
    std::uint64_t hash = 0;         // polynomial hash of its text, to find it among the windows
    bool multi_word = false;
  };
  // What the strict match reads of a trigger, kept together for a fast pass over all of them.
  struct StrictEntry {
    std::uint64_t hash = 0;
    std::uint32_t length = 0;
    std::uint32_t index = 0;  // into triggers_
    bool multi_word = false;
  };
  struct CharCount {
    std::uint32_t id = 0;
    std::uint32_t count = 0;
    std::uint64_t positions = 0;  // bit i: the trigger's character i is this one (i < 64)
  };

  struct Scratch;  // working tables of one search, reused from search to search
  static ObjectPool<Scratch>::Lease scratch();

  std::uint32_t char_id(char32_t c) const;
  void prepare(std::string_view text_norm, Scratch& s) const;
  std::optional<std::size_t> strict_match(Scratch& s, bool require_significant) const;

  std::vector<Trigger> triggers_;          // distinct triggers, in list order
  std::vector<StrictEntry> strict_order_;  // longest first, then in list order
  std::vector<char32_t> chars_;            // every trigger's text, back to back
  std::vector<std::uint32_t> ids_;         // the same characters as alphabet ids
  std::vector<CharCount> histogram_;       // each trigger's character counts and positions
  // Alphabet ids of the characters of the triggers, from 0 to alphabet_size_ - 1; any other
  // character has the id alphabet_size_.
  std::vector<std::uint32_t> low_ids_;                        // by code point, the small ones
  std::vector<std::pair<char32_t, std::uint32_t>> high_ids_;  // the other code points, sorted
  std::uint32_t alphabet_size_ = 0;
};

}  // namespace quorix::voice
