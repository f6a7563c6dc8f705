#include "support/regex.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORIX_REGEX_SSE2 1
#endif

#include "support/object_pool.h"

namespace quorix {
namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Match blocks big enough for most patterns are reused from call to call instead of being
// allocated per match; patterns with more groups get their own.
constexpr std::uint32_t CACHED_OVECTOR_PAIRS = 32;

struct SharedMatchData {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data{
      pcre2_match_data_create(CACHED_OVECTOR_PAIRS, nullptr)};
};

}  // namespace

struct Regex::Impl {
  // A compiled pattern, and whether the JIT took it.
  struct Compiled {
    pcre2_code* code = nullptr;
    bool jit = false;
  };

  static Compiled compile_code(std::string_view pattern, std::uint32_t flags, int& error,
                               PCRE2_SIZE& offset) {
    Compiled compiled;
    compiled.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  flags, &error, &offset, nullptr);
    // The interpreter stays in use when the JIT is unavailable, so a failure here is harmless.
    if (compiled.code) compiled.jit = pcre2_jit_compile(compiled.code, PCRE2_JIT_COMPLETE) == 0;
    return compiled;
  }

  std::string pattern;
  std::uint32_t flags = 0;
  Compiled compiled;
  std::uint32_t pairs = 1;          // capture groups + 1
  bool anchored_by_itself = false;  // the pattern can only match at its start offset
  std::shared_ptr<std::vector<std::pair<std::string, std::size_t>>> names =
      std::make_shared<std::vector<std::pair<std::string, std::size_t>>>();

  // The JIT does not take anchoring options at match time (pcre2_match would fall back to the
  // far slower interpreter), so anchored matches use copies of the pattern compiled anchored,
  // made on first use: [0] anchored at the start, [1] at both ends.
  struct Anchored {
    std::once_flag once;
    Compiled compiled;
  };
  std::array<Anchored, 2> anchored;

  ~Impl() {
    if (compiled.code) pcre2_code_free(compiled.code);
    for (auto& variant : anchored) {
      if (variant.compiled.code) pcre2_code_free(variant.compiled.code);
    }
  }

  // The compiled form to run with the match-time `flags`, and the flags left to pass.
  std::pair<const Compiled*, std::uint32_t> for_flags(std::uint32_t match_flags) {
    if (match_flags == 0) return {&compiled, 0};
    if (match_flags == PCRE2_ANCHORED && anchored_by_itself) return {&compiled, 0};
    Anchored& variant = anchored[(match_flags & PCRE2_ENDANCHORED) ? 1 : 0];
    std::call_once(variant.once, [&] {
      int error = 0;
      PCRE2_SIZE offset = 0;
      variant.compiled = compile_code(pattern, flags | match_flags, error, offset);
    });
    // Should the copy fail to compile (it compiled once already), the interpreter does it.
    if (!variant.compiled.code) return {&compiled, match_flags};
    return {&variant.compiled, 0};
  }
};

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the run of ASCII bytes that begins the text, give or take: the run may go on
// for up to 63 bytes after the returned length, never stop before it. Text is mostly ASCII, so
// this reads 64 bytes a round where it can.
std::size_t ascii_run(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
#ifdef QUORIX_REGEX_SSE2
  auto load = [p](std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
  };
  for (; i + 64 <= n; i += 64) {
    __m128i any =
        _mm_or_si128(_mm_or_si128(load(i), load(i + 16)), _mm_or_si128(load(i + 32), load(i + 48)));
    if (_mm_movemask_epi8(any) != 0) return i;
  }
  if (n >= 16) {
    // The rest, in blocks of which the last may overlap the one before.
    __m128i any = _mm_setzero_si128();
    for (std::size_t k = i; k + 16 <= n; k += 16) any = _mm_or_si128(any, load(k));
    any = _mm_or_si128(any, load(n - 16));
    return _mm_movemask_epi8(any) == 0 ? n : i;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) return i;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Well-formed UTF-8 as the library defines it (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool is_well_formed(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = ascii_run(p, n);
  // Where the 64-byte rounds are tried again: 64 bytes after the last other character, so that
  // a long text with a few accents goes on at full speed after each, while a text full of them
  // pays for at most one failed round per character.
  std::size_t fast_from = i + 64;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      if (i >= fast_from) {
        i += ascii_run(p + i, n - i);
        fast_from = i + 64;
        continue;
      }
      // Runs of ASCII between the other characters, a word at a time.
      std::uint64_t word = 0;
      if (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0)) {
        i += 8;
      } else {
        ++i;
      }
      continue;
    }
    if (lead < 0xC2 || lead > 0xF4) return false;
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (!is_continuation(p[i + k])) return false;
    }
    const unsigned char second = p[i + 1];
    if (lead == 0xE0 && second < 0xA0) return false;  // overlong
    if (lead == 0xED && second > 0x9F) return false;  // a surrogate
    if (lead == 0xF0 && second < 0x90) return false;  // overlong
    if (lead == 0xF4 && second > 0x8F) return false;  // past U+10FFFF
    i += length;
    fast_from = i + 64;
  }
  return true;
}

}  // namespace

std::optional<CheckedUtf8> CheckedUtf8::check(std::string_view text) {
  if (!is_well_formed(text)) return std::nullopt;
  return CheckedUtf8(text);
}

std::optional<CheckedUtf8> CheckedUtf8::substr(std::size_t pos, std::size_t count) const {
  if (pos > text_.size()) return std::nullopt;
  std::string_view part = text_.substr(pos, count);
  std::size_t end = pos + part.size();
  // A piece of well-formed text is well formed when it neither begins nor ends inside a
  // character.
  if (pos < text_.size() && is_continuation(static_cast<unsigned char>(text_[pos]))) {
    return std::nullopt;
  }
  if (end < text_.size() && is_continuation(static_cast<unsigned char>(text_[end]))) {
    return std::nullopt;
  }
  return CheckedUtf8(part);
}

std::optional<std::string> RegexMatch::group(std::size_t index) const {
  auto s = span(index);
  if (!s) return std::nullopt;
  return subject_.substr(s->begin, s->end - s->begin);
}

std::optional<std::string> RegexMatch::group(std::string_view name) const {
  if (!names_) return std::nullopt;
  // Several groups may share a name (duplicate names); the first that took part wins.
  for (const auto& [group_name, index] : *names_) {
    if (group_name == name && span(index)) return group(index);
  }
  return std::nullopt;
}

std::optional<RegexMatch::Span> RegexMatch::span(std::size_t index) const {
  if (index >= spans_.size()) return std::nullopt;
  return spans_[index];
}

std::optional<std::string_view> RegexMatchView::group(std::size_t index) const {
  auto s = span(index);
  if (!s) return std::nullopt;
  return subject_.substr(s->begin, s->end - s->begin);
}

std::optional<std::string_view> RegexMatchView::group(std::string_view name) const {
  if (!names_) return std::nullopt;
  for (const auto& [group_name, index] : *names_) {
    if (group_name == name && span(index)) return group(index);
  }
  return std::nullopt;
}

std::optional<RegexMatchView::Span> RegexMatchView::span(std::size_t index) const {
  if (index >= count_) return std::nullopt;
  const Span& s = index < INLINE_GROUPS ? inline_spans_[index] : more_spans_[index - INLINE_GROUPS];
  if (s.begin == UNSET) return std::nullopt;
  return s;
}

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) : impl_(std::make_unique<Impl>()) {
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options.case_insensitive) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dot_all) flags |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->compiled = Impl::compile_code(pattern, flags, error, offset);
  if (!impl_->compiled.code) {
    throw RegexError("invalid pattern at offset " + std::to_string(offset) + ": " +
                     pcre2_message(error));
  }
  impl_->pattern = std::string(pattern);
  impl_->flags = flags;
  std::uint32_t all_options = 0;
  pcre2_pattern_info(impl_->compiled.code, PCRE2_INFO_ALLOPTIONS, &all_options);
  impl_->anchored_by_itself = (all_options & PCRE2_ANCHORED) != 0;
  std::uint32_t captures = 0;
  pcre2_pattern_info(impl_->compiled.code, PCRE2_INFO_CAPTURECOUNT, &captures);
  impl_->pairs = captures + 1;

  std::uint32_t name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(impl_->compiled.code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(impl_->compiled.code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(impl_->compiled.code, PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t i = 0; i < name_count; ++i) {
    PCRE2_SPTR entry = table + i * entry_size;
    std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    impl_->names->emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatchView> Regex::run(std::string_view subject, std::size_t start,
                                         std::uint32_t flags, bool checked) const {
  if (start > subject.size()) return std::nullopt;
  // Unchecked matching needs `start` at the beginning of a character, as the check would.
  if (checked && start < subject.size() &&
      (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80) {
    return std::nullopt;
  }
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> own;
  std::optional<ObjectPool<SharedMatchData>::Lease> shared;
  pcre2_match_data* data = nullptr;
  if (impl_->pairs <= CACHED_OVECTOR_PAIRS) {
    shared.emplace(shared_pool<SharedMatchData>().take());
    data = (*shared)->data.get();
  } else {
    own.reset(pcre2_match_data_create_from_pattern(impl_->compiled.code, nullptr));
    data = own.get();
  }
  if (!data) return std::nullopt;
  auto [compiled, match_flags] = impl_->for_flags(flags);
  auto subject_ptr = reinterpret_cast<PCRE2_SPTR>(subject.data());
  int rc = 0;
  if (checked && compiled->jit && match_flags == 0) {
    // Checked text goes straight to the JIT code, past pcre2_match's checks and set-up.
    rc = pcre2_jit_match(compiled->code, subject_ptr, subject.size(), start, 0, data, nullptr);
  } else {
    // pcre2_match checks the subject's UTF-8 (from `start` on) before it hands over to the JIT
    // code, which must never see invalid text.
    if (checked) match_flags |= PCRE2_NO_UTF_CHECK;
    rc =
        pcre2_match(compiled->code, subject_ptr, subject.size(), start, match_flags, data, nullptr);
  }
  if (rc < 0) return std::nullopt;  // no match, or a subject that is not valid UTF-8
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  std::optional<RegexMatchView> match(std::in_place);
  match->subject_ = subject;
  match->names_ = impl_->names.get();
  match->count_ = impl_->pairs;
  if (impl_->pairs > RegexMatchView::INLINE_GROUPS) {
    match->more_spans_.resize(impl_->pairs - RegexMatchView::INLINE_GROUPS);
  }
  // Groups from `rc` on did not take part; neither did any whose offsets are unset.
  for (std::uint32_t i = 0; i < impl_->pairs; ++i) {
    RegexMatchView::Span span{RegexMatchView::UNSET, RegexMatchView::UNSET};
    if (i < static_cast<std::uint32_t>(rc) && ovector[2 * i] != PCRE2_UNSET) {
      span = RegexMatchView::Span{ovector[2 * i], ovector[2 * i + 1]};
    }
    if (i < RegexMatchView::INLINE_GROUPS) {
      match->inline_spans_[i] = span;
    } else {
      match->more_spans_[i - RegexMatchView::INLINE_GROUPS] = span;
    }
  }
  return match;
}

std::optional<RegexMatch> Regex::copy(const std::optional<RegexMatchView>& view) const {
  if (!view) return std::nullopt;
  RegexMatch match;
  match.subject_ = std::string(view->subject_);
  match.names_ = impl_->names;
  match.spans_.resize(view->group_count());
  for (std::size_t i = 0; i < view->group_count(); ++i) match.spans_[i] = view->span(i);
  return match;
}

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t start) const {
  return copy(search_view(subject, start));
}

std::optional<RegexMatch> Regex::match_prefix(std::string_view subject) const {
  return copy(match_prefix_view(subject));
}

std::optional<RegexMatch> Regex::full_match(std::string_view subject) const {
  return copy(full_match_view(subject));
}

std::optional<RegexMatchView> Regex::search_view(std::string_view subject,
                                                 std::size_t start) const {
  return run(subject, start, 0);
}

std::optional<RegexMatchView> Regex::match_prefix_view(std::string_view subject) const {
  return run(subject, 0, PCRE2_ANCHORED);
}

std::optional<RegexMatchView> Regex::full_match_view(std::string_view subject) const {
  return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::optional<RegexMatchView> Regex::search_view(CheckedUtf8 subject, std::size_t start) const {
  return run(subject.text(), start, 0, true);
}

std::optional<RegexMatchView> Regex::match_prefix_view(CheckedUtf8 subject) const {
  return run(subject.text(), 0, PCRE2_ANCHORED, true);
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::uint32_t flags = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  std::string out(subject.size() + replacement.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(impl_->compiled.code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                              subject.size(), 0, flags, nullptr, nullptr,
                              reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) throw RegexError(pcre2_message(rc));
    out.assign(length + 1, '\0');
  }
  throw RegexError("substitution did not fit");
}

}  // namespace quorix
