#include "support/json_file.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

TEST(JsonFormat, MatchesTheFilesLayout) {
  Json doc = Json::object();
  doc["name"] = "Défaut « é »";
  doc["empty"] = Json::array();
  doc["reals"] = Json::array({2.0, 0.1, 0.667, 3});
  doc["nested"] = Json::object({{"a", true}, {"b", nullptr}});
  EXPECT_EQ(dump_json(doc),
            "{\n"
            "  \"name\": \"Défaut « é »\",\n"
            "  \"empty\": [],\n"
            "  \"reals\": [\n"
            "    2.0,\n"
            "    0.1,\n"
            "    0.667,\n"
            "    3\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"a\": true,\n"
            "    \"b\": null\n"
            "  }\n"
            "}");
}

TEST(JsonFormat, KeepsKeyOrderThroughARoundTrip) {
  std::string text = "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": \"x\"\n}";
  EXPECT_EQ(dump_json(parse_json_text(text)), text);
}

TEST(JsonFormat, ReadsAByteOrderMarkAndRefusesDeepNesting) {
  EXPECT_EQ(parse_json_text("\xEF\xBB\xBF[1]"), Json::array({1}));
  EXPECT_THROW(parse_json_text("[1,"), JsonParseError);
  EXPECT_THROW(parse_json_text(std::string(10000, '[') + std::string(10000, ']')), JsonParseError);
  EXPECT_THROW(parse_json_text("\"\xFF\""), JsonParseError);
}

TEST(JsonFile, AtomicWriteReplacesWithoutLeftovers) {
  test::TempDir dir;
  auto path = dir / "x.json";
  write_json_file_atomic(path, Json::array({1, 2}));
  write_json_file_atomic(path, Json::array());
  EXPECT_EQ(test::read_text(path), "[]");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.json.tmp"));
  EXPECT_EQ(read_json_file(path), Json::array());
}

TEST(JsonFile, FailuresAreReported) {
  test::TempDir dir;
  EXPECT_FALSE(try_read_json_file(dir / "missing.json"));
  EXPECT_THROW(read_json_file(dir / "missing.json"), FileError);
  test::write_text(dir / "bad.json", "{nope");
  EXPECT_FALSE(try_read_json_file(dir / "bad.json"));
  EXPECT_THROW(read_json_file(dir / "bad.json"), JsonParseError);
  EXPECT_THROW(write_file_atomic(dir / "no" / "such" / "dir.json", "x"), FileError);
}

}  // namespace
}  // namespace quorix
