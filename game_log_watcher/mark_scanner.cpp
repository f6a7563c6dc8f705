#include "game_log_watcher/mark_scanner.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quorix {
namespace {

constexpr unsigned HASH_BITS = 13;  // 8 KiB of flags: they stay in the L1 cache

std::uint32_t block_at(const char* p) {
  std::uint32_t value = 0;
  std::memcpy(&value, p, MarkScanner::BLOCK);
  return value;
}

// Blocks that share a hash share their entry: that costs a needless comparison, never a miss.
std::size_t hash_of(std::uint32_t block) {
  return (block * 2654435761u) >> (32 - HASH_BITS);
}

// Any `stride` consecutive blocks of a mark will do. Blocks made of lower-case letters and
// blanks are the most common in log text (and make needless comparisons), so each mark is
// looked for by the run of blocks with the fewest such bytes (the first such run).
std::size_t distinctive_start(std::string_view mark, std::size_t stride) {
  auto plain = [](char c) { return c == ' ' || (c >= 'a' && c <= 'z'); };
  std::size_t best = 0;
  std::size_t best_count = SIZE_MAX;
  for (std::size_t start = 0; start + stride + MarkScanner::BLOCK - 1 <= mark.size(); ++start) {
    std::size_t count = 0;
    for (std::size_t j = start; j < start + stride; ++j) {
      for (std::size_t k = 0; k < MarkScanner::BLOCK; ++k) count += plain(mark[j + k]) ? 1 : 0;
    }
    if (count < best_count) {
      best = start;
      best_count = count;
    }
  }
  return best;
}

// The first sample from `p` on (p, p + stride, ...) up to `last` whose block is in the table,
// or an offset past `last`. An occurrence at `s` has its blocks s .. s + stride - 1 inside the
// text, and exactly one of those offsets is a sampled one (p = stride - 1 + k * stride). The
// samples are looked up four at a time with one test for the four: most texts have no hit at
// all. Kept free of calls, so that the loop keeps everything in registers.
std::size_t next_candidate(const char* data, std::size_t p, std::size_t last, std::size_t stride,
                           const std::uint8_t* occupied) {
  auto hit_at = [&](std::size_t q) { return occupied[hash_of(block_at(data + q))]; };
  for (; p + 3 * stride <= last; p += 4 * stride) {
    const unsigned h0 = hit_at(p);
    const unsigned h1 = hit_at(p + stride);
    const unsigned h2 = hit_at(p + 2 * stride);
    const unsigned h3 = hit_at(p + 3 * stride);
    if ((h0 | h1 | h2 | h3) == 0) continue;
    if (h0) return p;
    if (h1) return p + stride;
    return h2 ? p + 2 * stride : p + 3 * stride;
  }
  for (; p <= last; p += stride) {
    if (hit_at(p)) return p;
  }
  return p;
}

}  // namespace

MarkScanner::MarkScanner(std::initializer_list<std::string_view> marks) {
  if (marks.size() == 0 || marks.size() > 32) throw std::invalid_argument("1 to 32 marks");
  std::size_t shortest = SIZE_MAX;
  for (auto mark : marks) {
    if (mark.size() < BLOCK) throw std::invalid_argument("marks need four bytes or more");
    marks_.emplace_back(mark);
    shortest = std::min(shortest, mark.size());
  }
  stride_ = shortest - BLOCK + 1;

  std::vector<std::vector<Entry>> by_hash(std::size_t{1} << HASH_BITS);
  for (std::size_t i = 0; i < marks_.size(); ++i) {
    const std::size_t start = distinctive_start(marks_[i], stride_);
    for (std::size_t j = start; j < start + stride_; ++j) {
      std::uint32_t block = block_at(marks_[i].data() + j);
      by_hash[hash_of(block)].push_back(Entry{block, static_cast<std::uint32_t>(i), j});
    }
  }
  occupied_.assign(by_hash.size(), 0);
  first_.reserve(by_hash.size() + 1);
  for (std::size_t h = 0; h < by_hash.size(); ++h) {
    first_.push_back(static_cast<std::uint32_t>(entries_.size()));
    occupied_[h] = by_hash[h].empty() ? 0 : 1;
    entries_.insert(entries_.end(), by_hash[h].begin(), by_hash[h].end());
  }
  first_.push_back(static_cast<std::uint32_t>(entries_.size()));
}

template <typename OnHit>
void MarkScanner::scan_with(std::string_view text, OnHit&& on_hit) const {
  if (text.size() < BLOCK) return;
  const std::size_t last = text.size() - BLOCK;  // the last offset where a block fits
  for (std::size_t p = stride_ - 1;
       (p = next_candidate(text.data(), p, last, stride_, occupied_.data())) <= last;
       p += stride_) {
    if (const std::uint32_t found = verify(text, p)) on_hit(p, found);
  }
}

std::uint32_t MarkScanner::scan(std::string_view text) const {
  std::uint32_t found = 0;
  scan_with(text, [&](std::size_t, std::uint32_t marks) { found |= marks; });
  return found;
}

void MarkScanner::scan_hits(std::string_view text, std::vector<Hit>& hits) const {
  scan_with(text, [&](std::size_t pos, std::uint32_t marks) { hits.push_back(Hit{pos, marks}); });
}

// The marks that have the block found at `p` among their sampled blocks, at offset j, and occur
// in full at p - j.
std::uint32_t MarkScanner::verify(std::string_view text, std::size_t p) const {
  const std::uint32_t block = block_at(text.data() + p);
  const std::size_t h = hash_of(block);
  std::uint32_t found = 0;
  for (std::uint32_t e = first_[h]; e < first_[h + 1]; ++e) {
    const Entry& entry = entries_[e];
    // The first byte first: most blocks found belong to common words that the mark only
    // shares a piece of.
    if (entry.block == block && entry.offset <= p &&
        text[p - entry.offset] == marks_[entry.mark].front() &&
        text.substr(p - entry.offset).starts_with(marks_[entry.mark])) {
      found |= 1u << entry.mark;
    }
  }
  return found;
}

}  // namespace quorix
