// The typed items read from a list's stored items: what execution presses, however the file
// or the page wrote the fields.
#include "voice/command.h"

#include <gtest/gtest.h>

#include "voice/command_list.h"

namespace quorix::test {
namespace {

using voice::Command;
using voice::Title;

TEST(TypedCommandItems, CommandsReadTheirFieldsWithTheExecutionDefaults) {
  // The expected Command is filled by position: phrase, keys, hold, repeat count, delay in
  // seconds. A new or moved field in Command therefore changes the meaning of each row.
  struct Case {
    const char* name;
    const char* item;
    Command expected;
  };
  // These items are read without being normalised first, so typed_item has to apply the defaults
  // and bounds itself. The text "non" makes hold true because it isn't empty, " 4 " is read as 4,
  // "deux" falls back to 1, and a delay of -2 is raised to 0.0. A number given as phrase becomes
  // its text, and null becomes an empty text.
  const Case cases[] = {
      {"normalised item",
       R"({"phrase":"p","keys":"n","hold":true,"repeat_count":3,"repeat_delay":0.5})",
       {"p", "n", true, 3, 0.5}},
      {"missing fields", R"({"phrase":"p","keys":"n"})", {"p", "n", false, 1, 0.1}},
      {"texts and truth values",
       R"({"phrase":"p","keys":"n","hold":"non","repeat_count":" 4 ","repeat_delay":"0.25"})",
       {"p", "n", true, 4, 0.25}},
      {"bounds from below",
       R"({"phrase":"p","keys":"n","repeat_count":0,"repeat_delay":-2})",
       {"p", "n", false, 1, 0.0}},
      {"unreadable numbers",
       R"({"phrase":"p","keys":"n","repeat_count":"deux","repeat_delay":[1],"hold":0})",
       {"p", "n", false, 1, 0.1}},
      {"null delay", R"({"phrase":"p","keys":"n","repeat_delay":null})", {"p", "n", false, 1, 0.1}},
      {"phrase and keys of other types", R"({"phrase":12,"keys":null})", {"12", "", false, 1, 0.1}},
  };
  for (const Case& c : cases) {
    const auto typed = voice::typed_item(Json::parse(c.item));
    const auto* command = std::get_if<Command>(&typed);
    // A null pointer means the item was read as a title; the test must stop before the fields are
    // read.
    ASSERT_NE(command, nullptr) << c.name;
    EXPECT_EQ(command->phrase, c.expected.phrase) << c.name;
    EXPECT_EQ(command->keys, c.expected.keys) << c.name;
    EXPECT_EQ(command->hold, c.expected.hold) << c.name;
    EXPECT_EQ(command->repeat_count, c.expected.repeat_count) << c.name;
    EXPECT_DOUBLE_EQ(command->repeat_delay_s, c.expected.repeat_delay_s) << c.name;
  }
}

TEST(TypedCommandItems, ListsKeepTheirOrderAndTitles) {
  const Json items = voice::normalize_commands(Json::parse(
      R"([{"type":"title","text":" Vol "},{"phrase":"train","keys":"n","extra":1},{"type":"title"}])"));
  const auto typed = voice::typed_items(items);
  ASSERT_EQ(typed.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<Title>(typed[0]));
  EXPECT_EQ(std::get<Title>(typed[0]).text, "Vol");
  ASSERT_TRUE(std::holds_alternative<Command>(typed[1]));
  EXPECT_EQ(std::get<Command>(typed[1]).keys, "n");
  EXPECT_EQ(std::get<Title>(typed[2]).text, "");
  // An object isn't a list, so it gives no items at all.
  EXPECT_TRUE(voice::typed_items(Json::object()).empty());
}

}  // namespace
}  // namespace quorix::test
