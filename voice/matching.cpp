#include "voice/matching.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <stdexcept>

#include "support/text.h"

namespace quorix::voice {
// The working tables below are members of CommandMatcher::Scratch, a type with linkage: they
// live in a namespace of their own rather than an anonymous one, so that every file that sees
// Scratch sees the same types (the using-directive makes them read as an anonymous namespace's).
namespace matching_detail {

constexpr char32_t APOSTROPHE = U'\'';
constexpr char32_t SPACE = U' ';
// Marks the small code points of no trigger while the alphabet is built.
constexpr std::uint32_t NO_CHAR = std::numeric_limits<std::uint32_t>::max();
// Code points under this bound find their alphabet id in a table, the others by binary search.
constexpr char32_t LOW_CHARS = 0x800;
// Positions are kept as 32-bit numbers; no recognised text or trigger comes near this.
constexpr std::size_t MAX_LENGTH = std::numeric_limits<std::uint32_t>::max() - 2;
// Triggers up to this length get the bit-parallel bound on their matched characters.
constexpr std::uint32_t MAX_BIT_PARALLEL = 64;
// Base of the polynomial hashes (modulo 2^64) that pick the windows worth comparing.
constexpr std::uint64_t HASH_BASE = 0x100000001B3ull;

std::uint64_t hash_of(std::u32string_view text) {
  std::uint64_t h = 0;
  for (char32_t c : text) h = h * HASH_BASE + c;
  return h;
}

// The positions of one character in the indexed text: [begin, end) of TextIndex::positions.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// The second sequence of the longest-block search: for each alphabet id, the ascending positions
// of its character in the text. Characters without id occur in no trigger, so never match.
struct TextIndex {
  std::u32string_view text;
  std::vector<std::uint32_t> positions;
  std::vector<Span> spans;             // by id; empty for the ids absent from the text
  std::vector<std::uint32_t> present;  // ids whose spans this text filled
  std::vector<std::uint64_t> prefix;   // hashes of the text's prefixes

  std::uint32_t count(std::uint32_t id) const { return spans[id].end - spans[id].begin; }
  std::uint64_t window_hash(std::size_t begin, std::size_t length,
                            const std::vector<std::uint64_t>& powers) const {
    return prefix[begin + length] - prefix[begin] * powers[length];
  }

  // `ids[i]` is the alphabet id of text[i] (`no_id` when it has none); ids stay under
  // `alphabet_size`, which may be `no_id` itself: its span stays empty.
  void build(std::u32string_view text_in, const std::vector<std::uint32_t>& ids,
             std::uint32_t alphabet_size, std::uint32_t no_id) {
    text = text_in;
    for (std::uint32_t id : present) spans[id] = Span{};
    present.clear();
    if (spans.size() < std::size_t{alphabet_size} + 1) spans.resize(std::size_t{alphabet_size} + 1);
    // Counting sort by id: count, give each id its range, then fill the ranges in text order.
    std::uint32_t indexed = 0;
    for (std::uint32_t id : ids) {
      if (id == no_id) continue;
      if (spans[id].end++ == 0) present.push_back(id);
      ++indexed;
    }
    std::uint32_t offset = 0;
    for (std::uint32_t id : present) {
      const std::uint32_t count = spans[id].end;
      spans[id] = {offset, offset};
      offset += count;
    }
    positions.resize(indexed);
    for (std::uint32_t i = 0; i < ids.size(); ++i) {
      if (ids[i] != no_id) positions[spans[ids[i]].end++] = i;
    }
  }
  void build_hashes() {
    prefix.resize(text.size() + 1);
    prefix[0] = 0;
    for (std::size_t i = 0; i < text.size(); ++i) prefix[i + 1] = prefix[i] * HASH_BASE + text[i];
  }
};

struct Piece {
  std::uint32_t alo = 0;
  std::uint32_t ahi = 0;
  std::uint32_t blo = 0;
  std::uint32_t bhi = 0;
};

// Scratch of the longest-block search. The run tables hold, for the previous and the current
// character of the first sequence, the length of the common run ending at each position of the
// second; a row number stamps each entry, so a row starts empty without clearing anything.
struct BlockScratch {
  std::array<std::vector<std::uint32_t>, 2> run;
  std::array<std::vector<std::uint64_t>, 2> run_row;
  std::uint64_t row = 0;
  std::vector<Span> a_spans;
  std::vector<Piece> pieces;
};

std::uint32_t min_len(const Piece& p) {
  return std::min(p.ahi - p.alo, p.bhi - p.blo);
}

// Characters matched by the gestalt rule between a (each character given by the positions of the
// same character in b) and b: the longest common block, the earliest in a then in b among equal
// ones, then the same on the pieces left and right of it. Returns early with some count below
// `needed` as soon as `needed` is out of reach.
std::size_t matched_chars(const Span* a, std::uint32_t la, const std::uint32_t* positions,
                          std::uint32_t lb, std::size_t needed, BlockScratch& s) {
  for (auto& r : s.run) {
    if (r.size() < std::size_t{lb} + 1) r.resize(std::size_t{lb} + 1, 0);
  }
  for (auto& r : s.run_row) {
    if (r.size() < std::size_t{lb} + 1) r.resize(std::size_t{lb} + 1, 0);
  }
  std::size_t found = 0;
  // Matched characters plus, for each piece still to search, the most it can add.
  std::size_t reachable = std::min(la, lb);
  if (reachable < needed) return 0;
  s.pieces.clear();
  if (la > 0 && lb > 0) s.pieces.push_back({0, la, 0, lb});
  while (!s.pieces.empty()) {
    const Piece p = s.pieces.back();
    s.pieces.pop_back();
    const std::uint32_t limit = min_len(p);
    std::uint32_t best_i = p.alo;
    std::uint32_t best_j = p.blo;
    std::uint32_t best_k = 0;
    ++s.row;  // no run of an earlier search continues into this one
    for (std::uint32_t i = p.alo; i < p.ahi; ++i) {
      const std::uint64_t row = ++s.row;
      std::uint32_t* cur = s.run[row & 1].data();
      std::uint64_t* cur_row = s.run_row[row & 1].data();
      const std::uint32_t* prev = s.run[(row & 1) ^ 1].data();
      const std::uint64_t* prev_row = s.run_row[(row & 1) ^ 1].data();
      const std::uint32_t* x = positions + a[i].begin;
      const std::uint32_t* const x_end = positions + a[i].end;
      if (x_end - x > 16) {
        x = std::lower_bound(x, x_end, p.blo);
      } else {
        while (x < x_end && *x < p.blo) ++x;
      }
      // Entry j + 1 holds the run ending at position j of b.
      for (; x < x_end && *x < p.bhi; ++x) {
        const std::uint32_t j = *x;
        const std::uint32_t k = (prev_row[j] == row - 1 ? prev[j] : 0) + 1;
        cur[j + 1] = k;
        cur_row[j + 1] = row;
        if (k > best_k) {
          best_i = i + 1 - k;
          best_j = j + 1 - k;
          best_k = k;
        }
      }
      if (best_k == limit) break;  // nothing later can be longer, and ties keep the first
    }
    found += best_k;
    if (best_k == 0) {
      reachable -= limit;
      if (reachable < needed) return found;
      continue;
    }
    const Piece left{p.alo, best_i, p.blo, best_j};
    const Piece right{best_i + best_k, p.ahi, best_j + best_k, p.bhi};
    const std::uint32_t left_limit = min_len(left);
    const std::uint32_t right_limit = min_len(right);
    reachable = reachable - limit + best_k + left_limit + right_limit;
    if (reachable < needed) return found;
    if (left_limit > 0) s.pieces.push_back(left);
    if (right_limit > 0) s.pieces.push_back(right);
  }
  return found;
}

double ratio_of(std::size_t matched, std::size_t total) {
  return total == 0 ? 1.0 : 2.0 * static_cast<double>(matched) / static_cast<double>(total);
}

void check_length(std::size_t length) {
  if (length > MAX_LENGTH) throw std::length_error("text too long to compare");
}

struct RatioScratch {
  std::vector<char32_t> alphabet;
  std::vector<std::uint32_t> ids;
  TextIndex index;
  BlockScratch blocks;
};

// Whether the text holds two or more runs of non-blank characters.
bool has_two_words(std::u32string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (char32_t c : text) {
    const bool blank = is_blank(c);
    if (!blank && !in_word && ++words == 2) return true;
    in_word = !blank;
  }
  return false;
}

std::u32string with_apostrophes(std::u32string_view text, std::u32string_view replacement) {
  return replace_char(text, APOSTROPHE, replacement);
}

bool is_significant(bool multi_word, std::size_t trigger_length, std::size_t text_length) {
  return multi_word || 2 * trigger_length >= text_length;
}

}  // namespace matching_detail
using namespace matching_detail;

std::vector<std::u32string> command_trigger_list(const Json& cmd) {
  std::vector<std::u32string> triggers;
  if (!cmd.is_object()) return triggers;
  const auto phrase = cmd.find("phrase");
  if (phrase != cmd.end() && phrase->is_string()) {
    const std::u32string p = utf8_to_u32(lower_trim(phrase->get_ref<const std::string&>()));
    triggers.push_back(p);
    triggers.push_back(with_apostrophes(p, U" "));
    triggers.push_back(with_apostrophes(p, U""));
  }
  const auto synonyms = cmd.find("synonyms");
  if (synonyms != cmd.end() && synonyms->is_array()) {
    for (const Json& synonym : *synonyms) {
      if (!synonym.is_string()) continue;
      const std::u32string s = utf8_to_u32(lower_trim(synonym.get_ref<const std::string&>()));
      triggers.push_back(s);
      triggers.push_back(with_apostrophes(s, U" "));
    }
  }
  std::erase_if(triggers, [](const std::u32string& t) { return t.empty(); });
  return triggers;
}

bool is_significant_match(std::u32string_view trigger, std::u32string_view text_norm) {
  return is_significant(has_two_words(trigger), trigger.size(), text_norm.size());
}

double similarity_ratio(std::u32string_view a, std::u32string_view b) {
  check_length(a.size());
  check_length(b.size());
  if (a.empty() || b.empty()) return ratio_of(0, a.size() + b.size());
  const auto lease = shared_pool<RatioScratch>().take();
  RatioScratch& s = *lease;
  s.alphabet.assign(b.begin(), b.end());
  std::sort(s.alphabet.begin(), s.alphabet.end());
  s.alphabet.erase(std::unique(s.alphabet.begin(), s.alphabet.end()), s.alphabet.end());
  // A character of a that b lacks gets the id just past b's alphabet, whose span is empty.
  const auto absent = static_cast<std::uint32_t>(s.alphabet.size());
  const auto id_of = [&](char32_t c) {
    const auto it = std::lower_bound(s.alphabet.begin(), s.alphabet.end(), c);
    return it != s.alphabet.end() && *it == c ? static_cast<std::uint32_t>(it - s.alphabet.begin())
                                              : absent;
  };
  s.ids.resize(b.size());
  std::transform(b.begin(), b.end(), s.ids.begin(), id_of);
  s.index.build(b, s.ids, absent, absent);
  s.blocks.a_spans.resize(a.size());
  std::transform(a.begin(), a.end(), s.blocks.a_spans.begin(),
                 [&](char32_t c) { return s.index.spans[id_of(c)]; });
  const std::size_t matched =
      matched_chars(s.blocks.a_spans.data(), static_cast<std::uint32_t>(a.size()),
                    s.index.positions.data(), static_cast<std::uint32_t>(b.size()), 0, s.blocks);
  return ratio_of(matched, a.size() + b.size());
}

CommandMatcher::CommandMatcher(const Json& commands) {
  if (!commands.is_array()) return;
  // Distinct triggers, found again through their hashes: slot -> index + 1 into triggers_.
  std::vector<std::uint32_t> seen(64, 0);
  const auto slot_of = [&seen](std::uint64_t hash) {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & (seen.size() - 1);
  };
  const auto grow = [&] {
    seen.assign(seen.size() * 2, 0);
    for (std::uint32_t k = 0; k < triggers_.size(); ++k) {
      std::size_t slot = slot_of(triggers_[k].hash);
      while (seen[slot] != 0) slot = (slot + 1) & (seen.size() - 1);
      seen[slot] = k + 1;
    }
  };
  for (std::size_t position = 0; position < commands.size(); ++position) {
    const Json& item = commands[position];
    if (!item.is_object()) continue;
    const auto type = item.find("type");
    if (type != item.end() && type->is_string() && type->get_ref<const std::string&>() == "title") {
      continue;
    }
    for (const std::u32string& text : command_trigger_list(item)) {
      const std::uint64_t hash = hash_of(text);
      std::size_t slot = slot_of(hash);
      bool known = false;
      for (; seen[slot] != 0; slot = (slot + 1) & (seen.size() - 1)) {
        const Trigger& other = triggers_[seen[slot] - 1];
        if (other.hash == hash &&
            std::u32string_view(chars_.data() + other.begin, other.length) == text) {
          known = true;
          break;
        }
      }
      if (known) continue;
      check_length(chars_.size() + text.size());
      Trigger t;
      t.position = position;
      t.begin = static_cast<std::uint32_t>(chars_.size());
      t.length = static_cast<std::uint32_t>(text.size());
      t.apostrophes = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), APOSTROPHE));
      t.spaces = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), SPACE));
      t.hash = hash;
      t.multi_word = has_two_words(text);
      chars_.insert(chars_.end(), text.begin(), text.end());
      triggers_.push_back(t);
      seen[slot] = static_cast<std::uint32_t>(triggers_.size());
      if (2 * triggers_.size() > seen.size()) grow();
    }
  }

  // Alphabet ids in order of first appearance.
  low_ids_.assign(LOW_CHARS, NO_CHAR);
  std::vector<char32_t> high;
  for (char32_t c : chars_) {
    if (c >= LOW_CHARS) {
      high.push_back(c);
    } else if (low_ids_[c] == NO_CHAR) {
      low_ids_[c] = alphabet_size_++;
    }
  }
  std::sort(high.begin(), high.end());
  high.erase(std::unique(high.begin(), high.end()), high.end());
  for (char32_t c : high) high_ids_.emplace_back(c, alphabet_size_++);
  for (std::uint32_t& id : low_ids_) {
    if (id == NO_CHAR) id = alphabet_size_;
  }

  ids_.resize(chars_.size());
  std::transform(chars_.begin(), chars_.end(), ids_.begin(),
                 [this](char32_t c) { return char_id(c); });
  // Character counts of each trigger, through a table by id that is emptied after each one.
  std::vector<std::uint32_t> counts(std::size_t{alphabet_size_} + 1, 0);
  for (Trigger& t : triggers_) {
    const auto first = ids_.begin() + t.begin;
    const auto last = first + t.length;
    for (auto id = first; id != last; ++id) ++counts[*id];
    t.hist_begin = static_cast<std::uint32_t>(histogram_.size());
    for (auto id = first; id != last; ++id) {
      if (counts[*id] == 0) continue;
      histogram_.push_back({*id, counts[*id], 0});
      counts[*id] = 0;
    }
    t.hist_size = static_cast<std::uint32_t>(histogram_.size()) - t.hist_begin;
    if (t.length <= MAX_BIT_PARALLEL) {
      for (std::uint32_t k = t.hist_begin; k < t.hist_begin + t.hist_size; ++k) {
        counts[histogram_[k].id] = k;  // the table is free again: it says where each id went
      }
      for (std::uint32_t i = 0; i < t.length; ++i) {
        histogram_[counts[ids_[t.begin + i]]].positions |= 1ull << i;
      }
      for (std::uint32_t k = t.hist_begin; k < t.hist_begin + t.hist_size; ++k) {
        counts[histogram_[k].id] = 0;
      }
    }
  }

  for (std::uint32_t k = 0; k < triggers_.size(); ++k) {
    const Trigger& t = triggers_[k];
    strict_order_.push_back({t.hash, t.length, k, t.multi_word});
  }
  std::stable_sort(strict_order_.begin(), strict_order_.end(),
                   [](const StrictEntry& x, const StrictEntry& y) { return x.length > y.length; });
}

std::uint32_t CommandMatcher::char_id(char32_t c) const {
  if (c < LOW_CHARS) return low_ids_.empty() ? alphabet_size_ : low_ids_[c];
  const auto it = std::lower_bound(high_ids_.begin(), high_ids_.end(), std::make_pair(c, 0u));
  return it != high_ids_.end() && it->first == c ? it->second : alphabet_size_;
}

namespace matching_detail {

// A trigger worth an exact comparison: its bound on the ratio, and on the matched characters
// against the text and against its variant.
struct Candidate {
  double bound = 0.0;
  std::uint32_t index = 0;  // into the triggers, in list order
  std::uint32_t text_bound = 0;
  std::uint32_t variant_bound = 0;
};

// The length of the longest common subsequence of a trigger of `length` characters (at most
// 64), given as the bit masks of each alphabet id's positions in it, and a text given as its
// ids (the bit-parallel form of the classic dynamic programme: each zero bit of v is a position
// of the trigger where the subsequence grew).
std::uint32_t longest_common_subsequence(const std::uint64_t* masks,
                                         const std::vector<std::uint32_t>& text,
                                         std::uint32_t length) {
  std::uint64_t v = ~0ull;
  for (std::uint32_t id : text) {
    const std::uint64_t u = v & masks[id];
    v = (v + u) | (v - u);
  }
  const std::uint64_t used = length >= 64 ? ~0ull : (1ull << length) - 1;
  return static_cast<std::uint32_t>(std::popcount(~v & used));
}

// Heap order: the highest bound first, then the earliest trigger.
bool comes_after(const Candidate& x, const Candidate& y) {
  return x.bound < y.bound || (x.bound == y.bound && x.index > y.index);
}

// The window hashes of one length in the text and its variant, in a small open-addressing
// table whose slots are stamped so that it needs no clearing between lengths.
class WindowSet {
 public:
  void reset(std::size_t windows) {
    std::size_t size = 64;
    while (size < 4 * windows) size *= 2;
    if (slots_.size() < size) slots_.assign(size, Slot{});
    mask_ = slots_.size() - 1;
    ++stamp_;
  }
  void insert(std::uint64_t hash) {
    for (std::size_t k = slot_of(hash);; k = (k + 1) & mask_) {
      Slot& s = slots_[k];
      if (s.stamp != stamp_) {
        s = {hash, stamp_};
        return;
      }
      if (s.hash == hash) return;
    }
  }
  bool contains(std::uint64_t hash) const {
    for (std::size_t k = slot_of(hash);; k = (k + 1) & mask_) {
      const Slot& s = slots_[k];
      if (s.stamp != stamp_) return false;
      if (s.hash == hash) return true;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t stamp = 0;
  };
  std::size_t slot_of(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 40) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::uint64_t stamp_ = 0;
};

}  // namespace matching_detail

struct CommandMatcher::Scratch {
  std::u32string text;
  std::u32string variant;
  std::vector<std::uint32_t> text_ids;     // the text's characters as alphabet ids
  std::vector<std::uint32_t> variant_ids;  // the variant's
  std::vector<std::uint64_t> masks;        // by alphabet id: a trigger's positions, else 0
  TextIndex text_index;
  TextIndex variant_index;
  bool has_variant = false;  // false when the variant equals the text
  std::uint32_t apostrophes = 0;
  std::uint32_t spaces = 0;
  std::vector<std::uint64_t> powers;  // HASH_BASE^n
  WindowSet windows;
  std::vector<Candidate> candidates;
  BlockScratch blocks;
};

ObjectPool<CommandMatcher::Scratch>::Lease CommandMatcher::scratch() {
  return shared_pool<Scratch>().take();
}

void CommandMatcher::prepare(std::string_view text_norm, Scratch& s) const {
  s.text = utf8_to_u32(text_norm);
  check_length(s.text.size());
  const auto index_with = [this](std::u32string_view t, TextIndex& index,
                                 std::vector<std::uint32_t>& ids) {
    ids.resize(t.size());
    std::transform(t.begin(), t.end(), ids.begin(), [this](char32_t c) { return char_id(c); });
    index.build(t, ids, alphabet_size_, alphabet_size_);
  };
  index_with(s.text, s.text_index, s.text_ids);
  s.apostrophes = static_cast<std::uint32_t>(std::count(s.text.begin(), s.text.end(), APOSTROPHE));
  s.spaces = static_cast<std::uint32_t>(std::count(s.text.begin(), s.text.end(), SPACE));
  s.has_variant = s.apostrophes > 0;
  if (s.has_variant) {
    s.variant = with_apostrophes(s.text, U" ");
    index_with(s.variant, s.variant_index, s.variant_ids);
  }
}

std::optional<std::size_t> CommandMatcher::strict_match(Scratch& s,
                                                        bool require_significant) const {
  const std::size_t n = s.text.size();
  s.text_index.build_hashes();
  if (s.has_variant) s.variant_index.build_hashes();
  s.powers.resize(n + 1);
  s.powers[0] = 1;
  for (std::size_t k = 1; k <= n; ++k) s.powers[k] = s.powers[k - 1] * HASH_BASE;

  const auto contains = [](const TextIndex& index, std::u32string_view trigger) {
    return index.text.find(trigger) != std::u32string_view::npos;
  };
  // Longest first, then in list order: the first trigger that counts is the answer. Triggers of
  // one length are looked up among the hashes of the text's windows of that length.
  auto it = std::partition_point(strict_order_.begin(), strict_order_.end(),
                                 [&](const StrictEntry& e) { return e.length > n; });
  std::uint32_t windows_length = 0;
  for (; it != strict_order_.end(); ++it) {
    const StrictEntry& t = *it;
    if (require_significant && !is_significant(t.multi_word, t.length, n)) continue;
    if (t.length != windows_length) {
      windows_length = t.length;
      const std::size_t count = n - t.length + 1;
      s.windows.reset(s.has_variant ? 2 * count : count);
      for (std::size_t b = 0; b < count; ++b) {
        s.windows.insert(s.text_index.window_hash(b, t.length, s.powers));
        if (s.has_variant) s.windows.insert(s.variant_index.window_hash(b, t.length, s.powers));
      }
    }
    if (!s.windows.contains(t.hash)) continue;
    const Trigger& found = triggers_[t.index];
    const std::u32string_view trigger(chars_.data() + found.begin, found.length);
    if (contains(s.text_index, trigger) || (s.has_variant && contains(s.variant_index, trigger))) {
      return found.position;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> CommandMatcher::find_strict(std::string_view text_norm,
                                                       bool require_significant) const {
  const auto lease = scratch();
  Scratch& s = *lease;
  prepare(text_norm, s);
  return strict_match(s, require_significant);
}

FuzzyMatch CommandMatcher::find_fuzzy(std::string_view text_norm, double threshold) const {
  const auto lease = scratch();
  Scratch& s = *lease;
  prepare(text_norm, s);
  if (const auto strict = strict_match(s, true)) return {strict, 1.0};

  // Bounds first: the matched characters cannot exceed the shorter length, nor, character by
  // character, the smaller count. A trigger whose bound cannot reach the threshold is dropped.
  const std::size_t n = s.text.size();
  s.candidates.clear();
  if (s.masks.size() < std::size_t{alphabet_size_} + 1) s.masks.assign(alphabet_size_ + 1, 0);
  for (std::uint32_t index = 0; index < triggers_.size(); ++index) {
    const Trigger& t = triggers_[index];
    const std::size_t total = t.length + n;
    if (!(ratio_of(std::min<std::size_t>(t.length, n), total) >= threshold)) continue;
    std::uint32_t text_bound = 0;
    for (std::uint32_t k = t.hist_begin; k < t.hist_begin + t.hist_size; ++k) {
      text_bound += std::min(histogram_[k].count, s.text_index.count(histogram_[k].id));
    }
    // The variant has the text's apostrophes as spaces.
    const std::uint32_t variant_bound = s.has_variant
                                            ? text_bound - std::min(t.apostrophes, s.apostrophes) -
                                                  std::min(t.spaces, s.spaces) +
                                                  std::min(t.spaces, s.spaces + s.apostrophes)
                                            : 0;
    const double bound = ratio_of(std::max(text_bound, variant_bound), total);
    if (bound > 0.0 && bound >= threshold) {
      s.candidates.push_back({bound, index, text_bound, variant_bound});
    }
  }

  // Then exact ratios, the most promising first, until no bound can beat the best. Equal ratios
  // keep the earliest trigger, as a pass in list order would.
  double best_ratio = 0.0;
  std::uint32_t best_index = 0;
  std::optional<std::size_t> best_position;
  const auto beats = [&](double ratio, std::uint32_t index) {
    return (ratio > best_ratio || (ratio == best_ratio && index < best_index)) &&
           ratio >= threshold;
  };
  std::make_heap(s.candidates.begin(), s.candidates.end(), comes_after);
  for (auto end = s.candidates.end(); end != s.candidates.begin(); --end) {
    std::pop_heap(s.candidates.begin(), end, comes_after);
    Candidate& c = *(end - 1);
    if (!beats(c.bound, c.index)) break;
    const Trigger& t = triggers_[c.index];
    const std::size_t total = t.length + n;
    // Tighter, before any exact ratio: the matched characters form a common subsequence of the
    // trigger and the text, so they cannot exceed the longest one, which a bit-parallel pass
    // over the text gives. When nothing reaches the threshold, this rules out nearly every
    // trigger at the cost of one pass each.
    if (t.length <= MAX_BIT_PARALLEL) {
      std::uint64_t* masks = s.masks.data();
      for (std::uint32_t k = t.hist_begin; k < t.hist_begin + t.hist_size; ++k) {
        masks[histogram_[k].id] = histogram_[k].positions;
      }
      c.text_bound =
          std::min(c.text_bound, longest_common_subsequence(masks, s.text_ids, t.length));
      if (s.has_variant) {
        c.variant_bound =
            std::min(c.variant_bound, longest_common_subsequence(masks, s.variant_ids, t.length));
      }
      for (std::uint32_t k = t.hist_begin; k < t.hist_begin + t.hist_size; ++k) {
        masks[histogram_[k].id] = 0;
      }
      if (!beats(ratio_of(std::max(c.text_bound, c.variant_bound), total), c.index)) continue;
    }
    if (s.blocks.a_spans.size() < t.length) s.blocks.a_spans.resize(t.length);
    const auto try_against = [&](const TextIndex& index, std::size_t bound) {
      if (!beats(ratio_of(bound, total), c.index)) return;
      // The fewest matched characters that would count.
      const double floor_ratio = std::max(best_ratio, threshold);
      auto needed = static_cast<std::size_t>(
          std::min(static_cast<double>(bound), floor_ratio * static_cast<double>(total) / 2.0));
      while (needed > 0 && beats(ratio_of(needed - 1, total), c.index)) --needed;
      while (!beats(ratio_of(needed, total), c.index)) ++needed;
      Span* a = s.blocks.a_spans.data();
      for (std::uint32_t i = 0; i < t.length; ++i) a[i] = index.spans[ids_[t.begin + i]];
      const std::size_t matched = matched_chars(a, t.length, index.positions.data(),
                                                static_cast<std::uint32_t>(n), needed, s.blocks);
      if (matched >= needed) {
        best_ratio = ratio_of(matched, total);
        best_index = c.index;
        best_position = t.position;
      }
    };
    try_against(s.text_index, c.text_bound);
    if (s.has_variant) try_against(s.variant_index, c.variant_bound);
  }
  if (best_position) return {best_position, best_ratio};
  return {};
}

}  // namespace quorix::voice
