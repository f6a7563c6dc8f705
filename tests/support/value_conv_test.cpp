/*
 * Checks the three readings of a JSON value, as a truth, an integer and a real number. A table
 * gives ordinary values with the expected result of each reading, and a second test covers values
 * beyond the range of the types. A value without a numeric form gives nothing rather than zero, so
 * callers can tell "sept" from "0".
 */
#include "support/value_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorix {
namespace {

// One row: a value and its three readings, where nullopt means that the value has no such form.
struct Case {
  Json value;
  bool truth;
  std::optional<std::int64_t> integer;
  std::optional<double> real;
};

// Reals lose their fraction toward zero: 3.9 gives 3 and -2.5 gives -2. Text has to be a whole
// number to give an integer, so "7.0" is only a real. Any non-empty text is true, even "false".
TEST(ValueConversions, FollowTheTable) {
  const std::vector<Case> cases = {
      {false, false, 0, 0.0},
      {nullptr, false, std::nullopt, std::nullopt},
      {0, false, 0, 0.0},
      {0.0, false, 0, 0.0},
      {"", false, std::nullopt, std::nullopt},
      {Json::array(), false, std::nullopt, std::nullopt},
      {Json::object(), false, std::nullopt, std::nullopt},
      {true, true, 1, 1.0},
      {3.9, true, 3, 3.9},
      {-2.5, true, -2, -2.5},
      {7, true, 7, 7.0},
      {"7", true, 7, 7.0},
      {" 7 ", true, 7, 7.0},
      {"\t-7\n", true, -7, -7.0},
      {"+3", true, 3, 3.0},
      {"7.0", true, std::nullopt, 7.0},
      {"sept", true, std::nullopt, std::nullopt},
      {"0.25", true, std::nullopt, 0.25},
      {"1e-1", true, std::nullopt, 0.1},
      {".5", true, std::nullopt, 0.5},
      {"5.", true, std::nullopt, 5.0},
      {"false", true, std::nullopt, std::nullopt},
      {"nan", true, std::nullopt, std::nullopt},
      {"inf", true, std::nullopt, std::nullopt},
      {"1e", true, std::nullopt, std::nullopt},
      {"- 1", true, std::nullopt, std::nullopt},
      {Json::array({1}), true, std::nullopt, std::nullopt},
      {Json::object({{"a", 1}}), true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the value to failure messages, since all rows share the same three checks.
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(truth_value(c.value), c.truth);
    EXPECT_EQ(integer_form(c.value), c.integer);
    EXPECT_EQ(real_form(c.value), c.real);
  }
}

TEST(ValueConversions, HugeValuesSaturateInsteadOfOverflowing) {
  // Converting a double beyond the integer's range is undefined in C++, so the bounds have to be
  // tested before the cast.
  EXPECT_EQ(integer_form(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(integer_form(-1e300), std::numeric_limits<std::int64_t>::min());
  // This is 2^64 - 1, which fits only an unsigned integer; a plain cast would typically give -1.
  EXPECT_EQ(integer_form(Json(18446744073709551615ull)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(integer_form("99999999999999999999999"), std::numeric_limits<std::int64_t>::max());
  // Digits too large for a double give infinity, though the word "inf" is refused as text.
  EXPECT_EQ(real_form("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(real_form("-1e999"), -std::numeric_limits<double>::infinity());
  // Too small a number becomes zero and is still a valid real.
  EXPECT_EQ(real_form("1e-999"), 0.0);
  EXPECT_EQ(integer_form(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(real_form(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  // An infinite value has no integer form, unlike 1e300, which is finite and takes the nearest
  // bound.
  EXPECT_EQ(integer_form(std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace
}  // namespace quorix
