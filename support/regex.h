#pragma once
// Regular expressions (Perl-compatible, Unicode-aware: \w, \d, \s and case folding follow
// Unicode), compiled once and shareable between threads.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One successful match: the span of each group (group 0 is the whole match).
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
  std::vector<std::pair<std::string, std::size_t>> names_;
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
  bool contains(std::string_view subject) const { return search(subject).has_value(); }

  // Every non-overlapping match replaced by `replacement`, where $1, ${name} refer to groups.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<RegexMatch> run(std::string_view subject, std::size_t start,
                                std::uint32_t flags) const;
};

}  // namespace quorix
