#pragma once
// The three conversions that every page argument and file value goes through, with the
// semantics of a dynamically typed value: a truth value, an integer form, a real form.
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/json.h"

namespace quorix {

// false, null, 0, 0.0, "", [] and {} are false; everything else is true.
bool truth_value(const Json& value);

// false/true give 0/1; numbers are truncated toward zero (saturating at the int64 range);
// texts holding a decimal integer (optional sign, surrounding blanks) give it. null, arrays,
// objects, NaN, infinities and other texts have no integer form.
std::optional<std::int64_t> integer_form(const Json& value);

// false/true give 0.0/1.0; numbers give themselves; texts holding a decimal real (optional sign
// and exponent, surrounding blanks) give it, overflowing texts giving an infinity. null, arrays,
// objects and other texts (including "nan" and "inf") have no real form.
std::optional<double> real_form(const Json& value);

// The text parsers behind the last two, exposed for page arguments that arrive as text.
std::optional<std::int64_t> parse_integer_text(std::string_view text);
std::optional<double> parse_real_text(std::string_view text);

// Clamps helpers that keep the caller's bounds readable.
std::int64_t clamp_int(std::int64_t value, std::int64_t lo, std::int64_t hi);
double clamp_real(double value, double lo, double hi);

}  // namespace quorix
