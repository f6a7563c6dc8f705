#pragma once
// Regular expressions (Perl-compatible, Unicode-aware: \w, \d, \s and case folding follow
// Unicode), compiled once and shareable between threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorix {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A view of text whose UTF-8 has been checked. Matching it spares the library its own check of
// the subject, which is most of the cost of a search through a short text that finds nothing.
// It can only be made by checking.
class CheckedUtf8 {
 public:
  // None when `text` is not valid UTF-8 (by the same rules as is_valid_utf8).
  static std::optional<CheckedUtf8> check(std::string_view text);
  std::string_view text() const { return text_; }
  // A part, as std::string_view::substr; none when it would begin or end inside a character.
  std::optional<CheckedUtf8> substr(std::size_t pos,
                                    std::size_t count = std::string_view::npos) const;

 private:
  explicit CheckedUtf8(std::string_view text) : text_(text) {}
  std::string_view text_;
};

class RegexMatchView;

// One successful match: the span of each group (group 0 is the whole match). It holds its own
// copy of the subject, so it outlives the text it was found in.
class RegexMatch {
 public:
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  // The text of a group, or nothing when the group did not take part in the match.
  std::optional<std::string> group(std::size_t index) const;
  std::optional<std::string> group(std::string_view name) const;
  std::optional<Span> span(std::size_t index) const;
  std::size_t group_count() const { return spans_.size(); }

 private:
  friend class Regex;
  std::string subject_;
  std::vector<std::optional<Span>> spans_;
  // The pattern's group names, shared with the pattern rather than copied for every match.
  std::shared_ptr<const std::vector<std::pair<std::string, std::size_t>>> names_;
};

// The same as RegexMatch without the copy: the groups are views into the subject. It allocates
// nothing for patterns of up to INLINE_GROUPS groups, and is valid only while both the subject
// and the pattern that produced it live.
class RegexMatchView {
 public:
  using Span = RegexMatch::Span;
  static constexpr std::size_t INLINE_GROUPS = 4;  // group 0 included

  std::optional<std::string_view> group(std::size_t index) const;
  std::optional<std::string_view> group(std::string_view name) const;
  std::optional<Span> span(std::size_t index) const;
  std::size_t group_count() const { return count_; }

 private:
  friend class Regex;
  static constexpr std::size_t UNSET = static_cast<std::size_t>(-1);

  std::string_view subject_;
  const std::vector<std::pair<std::string, std::size_t>>* names_ = nullptr;
  std::size_t count_ = 0;
  // A span whose begin is UNSET is a group that did not take part.
  std::array<Span, INLINE_GROUPS> inline_spans_{};
  std::vector<Span> more_spans_;  // groups from INLINE_GROUPS on, for larger patterns
};

class Regex {
 public:
  struct Options {
    bool case_insensitive = false;
    bool multiline = false;
    bool dot_all = false;
  };

  // Throws RegexError with the compiler's message and offset.
  explicit Regex(std::string_view pattern);
  Regex(std::string_view pattern, Options options);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // First match at or after `start` (a byte offset), anywhere in the subject.
  std::optional<RegexMatch> search(std::string_view subject, std::size_t start = 0) const;
  // A match that starts at offset 0 (the subject may go on after it).
  std::optional<RegexMatch> match_prefix(std::string_view subject) const;
  // A match that covers the whole subject.
  std::optional<RegexMatch> full_match(std::string_view subject) const;
  bool contains(std::string_view subject) const { return search_view(subject).has_value(); }

  // The same three, giving views into `subject` (see RegexMatchView) instead of copies.
  std::optional<RegexMatchView> search_view(std::string_view subject, std::size_t start = 0) const;
  std::optional<RegexMatchView> match_prefix_view(std::string_view subject) const;
  std::optional<RegexMatchView> full_match_view(std::string_view subject) const;
  // The same on checked text (a `start` inside a character finds nothing, as above).
  std::optional<RegexMatchView> search_view(CheckedUtf8 subject, std::size_t start = 0) const;
  std::optional<RegexMatchView> match_prefix_view(CheckedUtf8 subject) const;

  // Every non-overlapping match replaced by `replacement`, where $1, ${name} refer to groups.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<RegexMatchView> run(std::string_view subject, std::size_t start,
                                    std::uint32_t flags, bool checked = false) const;
  std::optional<RegexMatch> copy(const std::optional<RegexMatchView>& view) const;
};

}  // namespace quorix
