/*
 * Checks how a stored command list is normalised, written to disk and read back. The normalisation
 * cases parse a list from text, run it through normalize_commands and compare the serialised
 * result, so key order and number form count as much as the values. The file cases use a fresh
 * temporary folder and pass lists through write_commands_file and load_commands, comparing raw
 * bytes and the error stream. A load that can't use the file gives the normalised default list and
 * leaves the file as it was.
 */
#include "voice/command_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "support/json_file.h"
#include "tests/common/temp_dir.h"
#include "voice/voice_texts.h"

namespace quorix::test {
namespace {

using voice::load_commands;
using voice::normalize_commands;
using voice::normalized_default_commands;
using voice::write_commands_file;

// A command item as normalisation completes it, for the expectations below.
constexpr const char* TAIL = R"("type":"command","synonyms":[],"hold":false,"repeat_count":1)";

// The expected text is parsed and dumped again before the comparison, so blanks in it don't
// matter, but the order of its keys and the difference between 1 and 1.0 do.
struct NormCase {
  const char* name;
  const char* input;     // one list, as file text
  std::string expected;  // the normalised list, compact, keys in their order
};

TEST(CommandListNormalisation, FollowsTheRulesElementByElement) {
  const std::string tail = TAIL;
  // Left without its closing brace, so that a case can append the missing repeat_delay and close
  // the object itself.
  const std::string plain = R"({"phrase":"p","keys":"k",)" + tail;
  // A given repeat_delay keeps its place; the added keys follow it.
  auto delayed = [&](const char* value) {
    // The value is pasted in as JSON source, not as a C++ number: "0.0" stays a floating-point
    // literal and dumps as 0.0, where a bare 0 would dump as an integer and fail the comparison.
    return R"({"phrase":"p","keys":"k","repeat_delay":)" + std::string(value) + "," + tail + "}";
  };
  // Keys already present keep their place, and missing ones follow in the order type, synonyms,
  // hold, repeat_count, repeat_delay. The count is cut to a whole number and held between 1 and
  // 50: 0 gives 1, 2.9 gives 2, 80 gives 50. A text counts if it holds a whole number, so "3"
  // gives 3 while "2.9" falls back to 1. The delay is held between 0.0 and 10.0, and an unreadable
  // one becomes 0.1.
  const NormCase cases[] = {
      {"old format with every field: type appended last",
       R"([{"phrase":"p","keys":"k","synonyms":["s"],"hold":true,"repeat_count":2,"repeat_delay":0.5}])",
       R"([{"phrase":"p","keys":"k","synonyms":["s"],"hold":true,"repeat_count":2,"repeat_delay":0.5,"type":"command"}])"},
      {"old format, bare: added keys appended in their order", R"([{"phrase":"p","keys":"k"}])",
       "[" + plain + R"(,"repeat_delay":0.1}])"},
      {"repeat_count 0", R"([{"phrase":"p","keys":"k","repeat_count":0}])",
       R"([{"phrase":"p","keys":"k","repeat_count":1,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1}])"},
      {"repeat_count 80", R"([{"phrase":"p","keys":"k","repeat_count":80}])",
       R"([{"phrase":"p","keys":"k","repeat_count":50,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1}])"},
      {"repeat_count 2.9", R"([{"phrase":"p","keys":"k","repeat_count":2.9}])",
       R"([{"phrase":"p","keys":"k","repeat_count":2,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1}])"},
      {"repeat_count text 3", R"([{"phrase":"p","keys":"k","repeat_count":"3"}])",
       R"([{"phrase":"p","keys":"k","repeat_count":3,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1}])"},
      {"repeat_count text 2.9", R"([{"phrase":"p","keys":"k","repeat_count":"2.9"}])",
       R"([{"phrase":"p","keys":"k","repeat_count":1,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1}])"},
      {"repeat_count text between blanks, -2.5, null, list",
       R"([{"phrase":"p","keys":"k","repeat_count":" 7 "},{"phrase":"p","keys":"k","repeat_count":-2.5},
           {"phrase":"p","keys":"k","repeat_count":null},{"phrase":"p","keys":"k","repeat_count":[4]}])",
       R"([{"phrase":"p","keys":"k","repeat_count":7,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1},)"
       R"({"phrase":"p","keys":"k","repeat_count":1,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1},)"
       R"({"phrase":"p","keys":"k","repeat_count":1,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1},)"
       R"({"phrase":"p","keys":"k","repeat_count":1,"type":"command","synonyms":[],"hold":false,"repeat_delay":0.1}])"},
      {"repeat_delay -1", R"([{"phrase":"p","keys":"k","repeat_delay":-1}])",
       "[" + delayed("0.0") + "]"},
      {"repeat_delay -0.0 and text -0 give a plain 0.0",
       R"([{"phrase":"p","keys":"k","repeat_delay":-0.0},{"phrase":"p","keys":"k","repeat_delay":"-0"}])",
       "[" + delayed("0.0") + "," + delayed("0.0") + "]"},
      {"repeat_delay 12", R"([{"phrase":"p","keys":"k","repeat_delay":12}])",
       "[" + delayed("10.0") + "]"},
      {"repeat_delay text 0.25", R"([{"phrase":"p","keys":"k","repeat_delay":"0.25"}])",
       "[" + delayed("0.25") + "]"},
      {"repeat_delay text abc", R"([{"phrase":"p","keys":"k","repeat_delay":"abc"}])",
       "[" + delayed("0.1") + "]"},
      {"repeat_delay text 1e-1, true",
       R"([{"phrase":"p","keys":"k","repeat_delay":"1e-1"},{"phrase":"p","keys":"k","repeat_delay":true}])",
       "[" + delayed("0.1") + "," + delayed("1.0") + "]"},
      {"hold text false is true; 0, [] and empty text are false",
       R"([{"phrase":"p","keys":"k","hold":"false"},{"phrase":"p","keys":"k","hold":0},
           {"phrase":"p","keys":"k","hold":[]},{"phrase":"p","keys":"k","hold":""}])",
       R"([{"phrase":"p","keys":"k","hold":true,"type":"command","synonyms":[],"repeat_count":1,"repeat_delay":0.1},)"
       R"({"phrase":"p","keys":"k","hold":false,"type":"command","synonyms":[],"repeat_count":1,"repeat_delay":0.1},)"
       R"({"phrase":"p","keys":"k","hold":false,"type":"command","synonyms":[],"repeat_count":1,"repeat_delay":0.1},)"
       R"({"phrase":"p","keys":"k","hold":false,"type":"command","synonyms":[],"repeat_count":1,"repeat_delay":0.1}])"},
      {"phrase without keys dropped, keys without phrase dropped, empty phrase kept",
       R"([{"phrase":"p"},{"keys":"k"},{"phrase":"","keys":"k"}])",
       R"([{"phrase":"","keys":"k","type":"command","synonyms":[],"hold":false,"repeat_count":1,"repeat_delay":0.1}])"},
      {"title: extra keys dropped, text trimmed, missing text empty",
       R"([{"note":1,"text":"  Vol \t","type":"title","hold":true},{"type":"title"},{"type":"title","text":null}])",
       R"([{"type":"title","text":"Vol"},{"type":"title","text":""},{"type":"title","text":""}])"},
      {"non-mappings dropped", R"([1,"x",null,[{"phrase":"p","keys":"k"}],true])", "[]"},
      {"other types become commands in place; extra keys kept in order",
       R"([{"keys":"k","type":"Title","note":{"a":1},"phrase":"p","synonyms":"odd","hold":1}])",
       R"([{"keys":"k","type":"command","note":{"a":1},"phrase":"p","synonyms":"odd","hold":true,"repeat_count":1,"repeat_delay":0.1}])"},
      {"order of the input kept",
       R"([{"type":"title","text":"A"},{"phrase":"b","keys":"1"},{"type":"title","text":"C"}])",
       R"([{"type":"title","text":"A"},{"phrase":"b","keys":"1","type":"command","synonyms":[],"hold":false,"repeat_count":1,"repeat_delay":0.1},{"type":"title","text":"C"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json out = normalize_commands(Json::parse(c.input));
    // Dumps are compared instead of values because a value comparison would take 2 and 2.0, or
    // -0.0 and 0.0, as equal, and those differences show in the written file.
    EXPECT_EQ(out.dump(), Json::parse(c.expected).dump());
    // Normalising twice changes nothing.
    EXPECT_EQ(normalize_commands(out).dump(), out.dump());
  }
}

// An object, a text, a number and null each give an empty array and no exception. Loading a file
// is stricter: there the same kinds of content are refused and the default list is used.
TEST(CommandListNormalisation, NonListInputGivesAnEmptyList) {
  for (const char* text : {R"({"a":1})", R"("abc")", "42", "null"})
    EXPECT_EQ(normalize_commands(Json::parse(text)), Json::array()) << text;
}

// The comparison is byte for byte with the stored data file, so a change to the indentation, the
// key order or the defaults has to be made on both sides. The second check makes sure that no
// temporary file stays beside the finished one.
TEST(CommandListFile, DefaultListIsWrittenExactly) {
  TempDir dir;
  write_commands_file(dir / "commands.json", normalized_default_commands());
  EXPECT_EQ(read_text(dir / "commands.json"), read_text(data_file("voice/default_commands.json")));
  EXPECT_FALSE(std::filesystem::exists(dir / "commands.json.tmp"));
}

TEST(CommandListFile, WritesUtf8AsIsWithoutBomOrFinalLineFeed) {
  TempDir dir;
  // The delay is given as the integer 2 on purpose: normalisation has to turn it into a
  // floating-point value, which the file then shows as 2.0.
  Json list = normalize_commands(
      Json::parse(R"([{"phrase":"Éjection d'urgence","keys":"ctrl+é","repeat_delay":2}])"));
  write_commands_file(dir / "commands.json", list);
  std::string bytes = read_text(dir / "commands.json");
  EXPECT_EQ(bytes.front(), '[');
  EXPECT_EQ(bytes.back(), ']');
  EXPECT_NE(bytes.find("\"phrase\": \"Éjection d'urgence\""), std::string::npos);
  EXPECT_NE(bytes.find("\"keys\": \"ctrl+é\""), std::string::npos);
  // The comma and line break after the number belong to the check: type and the other added keys
  // follow repeat_delay in the object, each on its own line.
  EXPECT_NE(bytes.find("\"repeat_delay\": 2.0,\n"), std::string::npos);
  // A backslash followed by u would mean that the accented letters had been escaped instead of
  // written as UTF-8.
  EXPECT_EQ(bytes.find("\\u"), std::string::npos);
  std::ostringstream err;
  // Equality holds because the list was already normalised before it was written, so the
  // normalisation done by the load has nothing left to change.
  EXPECT_EQ(load_commands(dir / "commands.json", err), list);
  EXPECT_EQ(err.str(), "");
}

// The two optional fields tell "no file" from "an empty file", and "the default list" from a list
// of its own. The message flag says whether the error stream must get a line: a missing file is a
// normal start and stays silent, while unusable content is reported.
struct LoadCase {
  const char* name;
  std::optional<std::string> bytes;  // nothing: no file
  std::optional<Json> expected;      // nothing: the default list
  bool message;
};

TEST(CommandListFile, LoadFallsBackAsDocumented) {
  // The three bytes of the UTF-8 byte-order mark. In front of a valid list they are skipped
  // without a message; alone, they leave nothing to parse and count as unusable content.
  const std::string bom = "\xEF\xBB\xBF";
  const LoadCase cases[] = {
      {"missing", std::nullopt, std::nullopt, false},
      {"byte-order mark", bom + R"([{"phrase":"é","keys":"a"}])",
       normalize_commands(Json::parse(R"([{"phrase":"é","keys":"a"}])")), false},
      // Only a list is a command list: an object (a list wrapped in one included) or a text
      // is as unusable as broken JSON, never an empty list that a save would write back.
      {"object", R"({"a": 1})", std::nullopt, true},
      {"wrapped list", R"({"commands": [{"phrase": "a", "keys": "b"}]})", std::nullopt, true},
      {"text", R"("phrase")", std::nullopt, true},
      {"number", "42", std::nullopt, true},
      {"truth value", "true", std::nullopt, true},
      {"null", "null", std::nullopt, true},
      {"invalid JSON", R"([{"phrase": "a", "keys": )", std::nullopt, true},
      {"empty file", "", std::nullopt, true},
      {"only a byte-order mark", bom, std::nullopt, true},
  };
  // The reason varies with the damage; the text around it is the constant one.
  const std::string around = voice::commands_file_unreadable_text("|") + "\n";
  // The message is built with "|" in place of the reason and then cut at that mark, so the test
  // follows the wording in voice_texts and has no copy of it.
  const std::string prefix = around.substr(0, around.find('|'));
  const std::string suffix = around.substr(around.find('|') + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "commands.json";
    if (c.bytes) write_text(path, *c.bytes);
    std::ostringstream err;
    Json got = load_commands(path, err);
    EXPECT_EQ(got, c.expected ? *c.expected : normalized_default_commands());
    if (c.message) {
      const std::string line = err.str();
      // The comparison is strict, so an empty reason fails. It must also stop the test here: on a
      // line shorter than the suffix, the subtraction below would wrap round and substr would
      // throw.
      ASSERT_GT(line.size(), prefix.size() + suffix.size()) << line;  // the failure is named
      EXPECT_EQ(line.substr(0, prefix.size()), prefix);
      EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
      // The single line feed is the one that ends the message, so the reason itself can't spread
      // over several lines.
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    } else {
      EXPECT_EQ(err.str(), "");
    }
    // Reading never touches the file.
    EXPECT_EQ(std::filesystem::exists(path), c.bytes.has_value());
    if (c.bytes) {
      // Broken content has to survive the load byte for byte, so that the user can still repair it
      // by hand.
      EXPECT_EQ(read_text(path), *c.bytes);
    }
  }
}

TEST(CommandListFile, FixtureWithByteOrderMarkReadsAndIsRewrittenWithoutIt) {
  TempDir dir;
  std::ostringstream err;
  Json list = load_commands(data_file("voice/bom_commands.json"), err);
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["phrase"], "Éjection");
  EXPECT_EQ(list[0]["type"], "command");
  write_commands_file(dir / "commands.json", list);
  // Had the mark been written back, the first byte would be 0xEF and not the bracket.
  EXPECT_EQ(read_text(dir / "commands.json").substr(0, 1), "[");
}

}  // namespace
}  // namespace quorix::test
