/*
 * Turns a JSON value into a truth value, an integer or a real by switching on its type.
 * integer_form and real_form hand strings to the text parsers, which trim blanks, take off one
 * sign and check the shape before computing. An empty optional means the value has no such form;
 * integers out of range saturate instead of failing.
 */
#include "support/value_conv.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "support/text.h"

namespace quorix {
namespace {

constexpr std::int64_t INT64_MAX_V = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t INT64_MIN_V = std::numeric_limits<std::int64_t>::min();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<std::int64_t> truncate_real(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double truncated = std::trunc(value);
  // The constant is 2^63 as a double. INT64_MAX has no exact double, so the test is on 2^63
  // itself, whose cast to int64 would be undefined; the largest double below it still fits.
  if (truncated >= 9.2233720368547758e18) return INT64_MAX_V;
  if (truncated <= -9.2233720368547758e18) return INT64_MIN_V;
  return static_cast<std::int64_t>(truncated);
}

}  // namespace

bool truth_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: {
      double d = value.get<double>();
      return d != 0.0;  // NaN is true, as it is for any dynamically typed number
    }
    case Json::value_t::string:
      // Only emptiness counts: "0" and "false" are true.
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return true;
  }
}

namespace {

// Drops a leading '+' or '-'; true for '-'.
bool take_sign(std::string_view& s) {
  if (s.empty() || (s.front() != '+' && s.front() != '-')) return false;
  const bool negative = s.front() == '-';
  s.remove_prefix(1);
  return negative;
}

}  // namespace

std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  std::string trimmed = trim(text);
  std::string_view s = trimmed;
  const bool negative = take_sign(s);
  if (s.empty()) return std::nullopt;
  // The digits are all checked before any arithmetic, because the early return on overflow below
  // would otherwise accept "99999999999999999999x".
  for (char c : s)
    if (!is_digit(c)) return std::nullopt;
  std::int64_t result = 0;
  for (char c : s) {
    int digit = c - '0';
    // Tests result * 10 + digit for overflow without computing it. When result is
    // 922337203685477580, the limit for a 7 is that same number, so the 7 is accepted and gives
    // INT64_MAX; for an 8 the limit is one less, so the result saturates. With a minus sign that
    // yields INT64_MIN, the exact value of "-9223372036854775808".
    if (result > (INT64_MAX_V - digit) / 10) return negative ? INT64_MIN_V : INT64_MAX_V;
    result = result * 10 + digit;
  }
  return negative ? -result : result;
}

std::optional<double> parse_real_text(std::string_view text) {
  std::string trimmed = trim(text);
  std::string_view s = trimmed;
  const bool negative = take_sign(s);
  // Shape: digits [. digits*] | . digits, then optionally e [sign] digits.
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // Accepts "5." and ".5" but not "."; it also stops "nan" and "inf", which from_chars would take.
  if (int_digits + frac_digits == 0) return std::nullopt;
  bool negative_exponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars gives the same error for too large and too small and leaves value alone, so the
  // exponent's sign decides: 1e400 becomes infinity, 1e-400 becomes 0.
  if (ec == std::errc::result_out_of_range) {
    value = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> integer_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      std::uint64_t u = value.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(INT64_MAX_V) ? INT64_MAX_V
                                                         : static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float:
      return truncate_real(value.get<double>());
    case Json::value_t::string:
      // Stricter than the number case: the number 12.7 gives 12, but the text "12.7" has no
      // integer form.
      return parse_integer_text(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<double> real_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
      return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = value.get<double>();
      if (std::isnan(d)) return std::nullopt;
      return d;
    }
    case Json::value_t::string:
      return parse_real_text(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::int64_t clamp_int(std::int64_t value, std::int64_t lo, std::int64_t hi) {
  return value < lo ? lo : (value > hi ? hi : value);
}

// lo must not exceed hi. A NaN fails both comparisons and is returned unchanged.
double clamp_real(double value, double lo, double hi) {
  return value < lo ? lo : (value > hi ? hi : value);
}

}  // namespace quorix
