/*
 * Checks the edits made to a command list held as a Json array, and the conversion of loose Json
 * values into their typed arguments. Values go through the argument functions first, and the edit
 * then applies the list's own rules: trimming, lower-casing, clamping and refusing empty texts.
 * Edits change the list in place and return false when they refuse, so several tests also check
 * that a refused edit left the list as it was. Some results are compared as dumped text, because
 * key order and number format matter there.
 */
#include "settings/command_editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "voice/command_list.h"

namespace quorix::test {
namespace {

using settings::resolve_index;

TEST(CommandEditingIndex, ConvertsLikeThePageExpects) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A negative index counts from the end: with 3 items, -1 gives 3 - 1 = 2 and -4 falls before the
  // start. Fractions lose their decimals first, so -1.5 becomes -1 and then 2, while -0.5 becomes
  // 0; flooring would have made it -1 and picked the last item.
  struct Case {
    Json index;
    std::optional<std::size_t> expected;  // in a list of 3
  } cases[] = {
      {0, 0},
      {2, 2},
      {3, std::nullopt},
      {-1, 2},
      {-3, 0},
      {-4, std::nullopt},
      {" 2 ", 2},
      {"+1", 1},
      {"-1", 2},
      {"2.0", std::nullopt},
      {"deux", std::nullopt},
      {"", std::nullopt},
      {1.9, 1},
      {-0.5, 0},  // truncated toward zero, not floored
      {-1.5, 2},
      {true, 1},
      {false, 0},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
      {Json::object({{"i", 1}}), std::nullopt},
      {1e300, std::nullopt},
      {-1e300, std::nullopt},
      {nan, std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {std::numeric_limits<std::uint64_t>::max(), std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {"-99999999999999999999999", std::nullopt},
  };
  // The extreme values guard the conversion itself. The largest unsigned 64-bit number, for
  // instance, would turn into -1 if it were simply cast to a signed type, and would then select
  // the last item.
  for (const auto& c : cases) EXPECT_EQ(resolve_index(c.index, 3), c.expected) << c.index.dump();
  // An empty list has no valid index, not even 0 or -1.
  EXPECT_EQ(resolve_index(0, 0), std::nullopt);
  EXPECT_EQ(resolve_index(-1, 0), std::nullopt);
}

TEST(CommandEditingArguments, TextsFromAnyJsonValue) {
  // Text is passed on untrimmed, since trimming belongs to the edits. Numbers and booleans take
  // their JSON spelling, so 2.0 keeps its decimal, and values with no sensible text give an empty
  // one.
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {nullptr, ""},
      {"  Tir ", "  Tir "},
      {42, "42"},
      {2.0, "2.0"},
      {1e300, "1e+300"},
      {true, "true"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
      {Json::array({"a"}), ""},
      {Json::object({{"a", "b"}}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::argument_text(c.value), c.text) << c.value.dump();
  // So a NaN phrase is refused like a missing one instead of becoming the text "null".
  Json list = Json::array();
  // The keys are valid here, so the refusal can come only from the phrase.
  EXPECT_FALSE(settings::add_command(
      list,
      settings::command_argument(std::numeric_limits<double>::quiet_NaN(), "k", false, 1, 0.1)));
  EXPECT_TRUE(list.empty());
}

TEST(CommandEditing, NewItemsHaveTheirKeysInOrder) {
  Json list = Json::array();
  ASSERT_TRUE(settings::add_command(
      list, settings::command_argument(" Éjection ", " CTRL+E ", 1, "4", 0.5)));
  ASSERT_TRUE(settings::add_title(list, {"\t Vol  "}));
  // Comparing the dump rather than the Json value also pins the order of the keys and the stored
  // types: hold given as 1 is stored as true, and the count given as "4" as the number 4.
  EXPECT_EQ(list.dump(),
            R"([{"type":"command","phrase":"Éjection","keys":"ctrl+e","synonyms":[],"hold":true,)"
            R"("repeat_count":4,"repeat_delay":0.5},{"type":"title","text":"Vol"}])");
  // Already normalised: reading the list back from a file changes nothing.
  EXPECT_EQ(voice::normalize_commands(list).dump(), list.dump());
}

TEST(CommandEditing, ItemsWithOddFieldsFromAFileAreHandledSafely) {
  // Normalisation keeps a "synonyms" that is not a list; the edits must cope with it.
  Json list = voice::normalize_commands(Json::parse(
      R"([{"phrase": "a", "keys": "b", "synonyms": "pas une liste"},
          {"phrase": "c", "keys": "d", "synonyms": [3, "x"]}])"));
  // A copy of the list, to prove that the two refused edits below changed nothing.
  const Json before = list;
  EXPECT_FALSE(settings::edit_synonym(list, 0, 0, "y"));
  EXPECT_FALSE(settings::delete_synonym(list, 0, 0));
  EXPECT_EQ(list, before);
  // Adding a synonym there starts a proper list.
  EXPECT_TRUE(settings::add_synonym(list, 0, " Y "));
  EXPECT_EQ(list[0]["synonyms"], Json::array({"y"}));
  // A non-text synonym is kept, is never equal to a text, and can be replaced.
  EXPECT_TRUE(settings::add_synonym(list, 1, "3"));
  // The list is now 3, "x", "3": the number did not make the text "3" count as a duplicate. Index
  // 0 therefore still points at the number.
  EXPECT_TRUE(settings::edit_synonym(list, 1, 0, "trois"));
  EXPECT_EQ(list[1]["synonyms"], Json::parse(R"(["trois", "x", "3"])"));
}

}  // namespace
}  // namespace quorix::test

namespace quorix::test {
namespace {

// Gives one label per item, so that an order can be compared at a glance: the phrase of a command,
// or else the text of a title. Items must be objects, as value() throws on anything else.
std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const Json& item : list) out.push_back(item.value("phrase", item.value("text", "")));
  return out;
}

TEST(CommandEditing, MoveToTakesAnItemAcrossTheListInOneStep) {
  Json list = voice::normalize_commands(Json::parse(R"([{"type": "title", "text": "T"},
      {"phrase": "a", "keys": "a"}, {"phrase": "b", "keys": "b"}, {"phrase": "c", "keys": "c"}])"));
  // As the bridge does it: the page's indices converted once, then the typed edit.
  const auto move_to = [&list](const Json& from, const Json& to) {
    const auto i = settings::index_argument(from);
    const auto t = settings::index_argument(to);
    // Both indices are tested before they are dereferenced, so an argument that does not convert
    // never reaches the edit.
    return i && t && settings::move_item_to(list, *i, *t);
  };
  // The target is the position the item has after the move. From T, a, b, c, moving 3 to 1 gives
  // T, c, a, b; moving 0 to 3 then puts T last.
  EXPECT_TRUE(move_to(3, 1));
  EXPECT_EQ(names(list), (std::vector<std::string>{"T", "c", "a", "b"}));
  EXPECT_TRUE(move_to("0", 3));
  EXPECT_EQ(names(list), (std::vector<std::string>{"c", "a", "b", "T"}));
  // Moving an item onto itself reports false, as nothing changes. Unlike in resolve_index, -1 is
  // refused here and does not mean the last item; 4 is one past the last valid target plus one.
  for (auto [from, to] : {std::pair<Json, Json>{1, 1}, {-1, 0}, {0, 4}, {"x", 0}, {0, nullptr}}) {
    EXPECT_FALSE(move_to(from, to)) << from << " " << to;
  }
  EXPECT_EQ(names(list), (std::vector<std::string>{"c", "a", "b", "T"}));
}

TEST(CommandEditing, AppendedItemsFollowTheRulesOfTheOneByOneEdits) {
  Json list = Json::array();
  const Json items = Json::parse(R"([
      {"type": "title", "text": "  Vol "},
      {"type": "command", "phrase": " Train ", "keys": " N ", "synonyms": [" Roues ", "roues", ""],
       "hold": 1, "repeat_count": 99, "repeat_delay": "x"},
      {"type": "command", "phrase": "", "keys": "v"},
      {"type": "title", "text": " "},
      "pas un objet",
      {"phrase": "bouclier", "keys": "insert", "synonyms": "pas une liste"}])");
  // Unusable items are dropped one by one and the rest still go in, so the call returns true. "
  // Roues " and "roues" become the same synonym and are kept once, 99 is clamped to 50, and the
  // unreadable delay falls back to 0.1.
  EXPECT_TRUE(settings::append_items(list, *settings::items_argument(items)));
  EXPECT_EQ(list, Json::parse(R"([
      {"type": "title", "text": "Vol"},
      {"type": "command", "phrase": "Train", "keys": "n", "synonyms": ["roues"], "hold": true,
       "repeat_count": 50, "repeat_delay": 0.1},
      {"type": "command", "phrase": "bouclier", "keys": "insert", "synonyms": [], "hold": false,
       "repeat_count": 1, "repeat_delay": 0.1}])"));
  // When no item survives the rules, nothing is appended and the result is false. A value that is
  // not a list is turned away earlier, by items_argument.
  EXPECT_FALSE(settings::append_items(
      list, *settings::items_argument(Json::array({Json{{"phrase", " "}, {"keys", "v"}}}))));
  EXPECT_FALSE(settings::items_argument("non").has_value());
}

// Typed requests made in C++ (not only the page's) are held to the list's rules.
TEST(CommandEditing, TypedRequestsAreHeldToTheRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row pairs a requested count and delay with what must be stored. Counts are held to 1 to
  // 50 and delays to 0 to 10 seconds; infinity is clamped like a large number, whereas NaN gives
  // the default 0.1.
  struct Case {
    std::int64_t repeat_count;
    double repeat_delay_s;
    std::int64_t stored_count;
    double stored_delay_s;
  } cases[] = {
      {0, -1.0, 1, 0.0},
      {999, 12.0, 50, 10.0},
      {-5, -0.0, 1, 0.0},
      {3, nan, 3, 0.1},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<double>::infinity(), 50, 10.0},
  };
  for (const Case& c : cases) {
    Json list = Json::array();
    ASSERT_TRUE(settings::add_command(list, {.phrase = " Tir ",
                                             .keys = " MouseLeft ",
                                             .repeat_count = c.repeat_count,
                                             .repeat_delay_s = c.repeat_delay_s}));
    EXPECT_EQ(list[0]["phrase"], "Tir");
    EXPECT_EQ(list[0]["keys"], "mouseleft");
    EXPECT_EQ(list[0]["repeat_count"], c.stored_count) << c.repeat_count;
    // The dumps are compared because -0.0 == 0.0 is true: only the text shows that a negative zero
    // was stored as plain 0.0.
    EXPECT_EQ(list[0]["repeat_delay"].dump(), Json(c.stored_delay_s).dump()) << c.repeat_delay_s;
    // An edit clamps the same way; a delay that is not a number leaves the stored one.
    ASSERT_TRUE(settings::edit_command(list, 0,
                                       {.phrase = "Feu",
                                        .keys = "f",
                                        .repeat_count = c.repeat_count,
                                        .repeat_delay_s = c.repeat_delay_s}));
    // In the NaN row the delay stays at the 0.1 stored by the add above, while the phrase, keys
    // and count of the same request are still applied.
    EXPECT_EQ(list[0]["repeat_count"], c.stored_count);
    EXPECT_EQ(list[0]["repeat_delay"].dump(), Json(c.stored_delay_s).dump());
  }
  Json list = Json::array();
  EXPECT_FALSE(settings::add_command(list, {.phrase = "  ", .keys = "f"}));
  EXPECT_FALSE(settings::add_title(list, {"\t"}));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace quorix::test
