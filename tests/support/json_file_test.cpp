/*
 * Checks how JSON is laid out and parsed, and how files are saved and cleaned up. The format tests
 * work on text in memory; the file tests each use a temporary folder of their own and look at both
 * the content and what is left beside it. Failures are told apart by exception type: one for files
 * that cannot be read or written, another for text that is not acceptable JSON.
 */
#include "support/json_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

// Fixes the exact bytes: two spaces per level, keys in order of insertion, an empty array on one
// line, accents unescaped and no final newline.
TEST(JsonFormat, MatchesTheFilesLayout) {
  Json doc = Json::object();
  doc["name"] = "Défaut « é »";
  doc["empty"] = Json::array();
  // 2.0 keeps its decimal part and the integer 3 gains none, so the kind of number survives a
  // save.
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

// The keys z, a, m are in neither rising nor falling order, so an object that sorted them would
// give another text.
TEST(JsonFormat, KeepsKeyOrderThroughARoundTrip) {
  std::string text = "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": \"x\"\n}";
  EXPECT_EQ(dump_json(parse_json_text(text)), text);
}

TEST(JsonFormat, ReadsAByteOrderMarkAndRefusesDeepNesting) {
  EXPECT_EQ(parse_json_text("\xEF\xBB\xBF[1]"), Json::array({1}));
  EXPECT_THROW(parse_json_text("[1,"), JsonParseError);
  // These brackets are balanced, so the refusal comes from the depth alone; a parser that recursed
  // at each level could exhaust the stack.
  EXPECT_THROW(parse_json_text(std::string(10000, '[') + std::string(10000, ']')), JsonParseError);
  // The byte FF never occurs in UTF-8, so the string is refused even though its quotes are closed.
  EXPECT_THROW(parse_json_text("\"\xFF\""), JsonParseError);
}

TEST(JsonFile, AtomicWriteReplacesWithoutLeftovers) {
  test::TempDir dir;
  auto path = dir / "x.json";
  write_json_file_atomic(path, Json::array({1, 2}));
  // The second content is shorter than the first, so bytes left over from the first save would
  // show.
  write_json_file_atomic(path, Json::array());
  EXPECT_EQ(test::read_text(path), "[]");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.json.tmp"));
  EXPECT_EQ(read_json_file(path), Json::array());
}

TEST(JsonFile, FailuresAreReported) {
  test::TempDir dir;
  // The try form gives nothing both for a missing file and for bad content; the throwing form
  // keeps the two cases apart.
  EXPECT_FALSE(try_read_json_file(dir / "missing.json"));
  EXPECT_THROW(read_json_file(dir / "missing.json"), FileError);
  test::write_text(dir / "bad.json", "{nope");
  EXPECT_FALSE(try_read_json_file(dir / "bad.json"));
  EXPECT_THROW(read_json_file(dir / "bad.json"), JsonParseError);
  // Missing parent folders are not created: the save fails.
  EXPECT_THROW(write_file_atomic(dir / "no" / "such" / "dir.json", "x"), FileError);
}

// Saves of one file from several threads: each through a temporary file of its own, so the
// file always holds one whole save, never a mix, and nothing is left beside it.
TEST(JsonFile, SavesOfOneFileAtOnceNeverMixTheirBytes) {
  test::TempDir dir;
  const auto path = dir / "overlay_config.json";
  std::vector<std::string> contents;
  // Each content is 256 KiB of a single letter, so a file mixing two saves equals none of the
  // eight.
  for (char c : std::string("abcdefgh")) contents.push_back(std::string(256 * 1024, c));
  std::vector<std::thread> threads;
  for (const std::string& content : contents) {
    threads.emplace_back([&path, &content] {
      // Eight threads of 20 saves make 160 replacements of one path. An exception leaving a thread
      // would end the whole test program.
      for (int i = 0; i < 20; ++i) write_file_atomic(path, content);
    });
  }
  for (auto& t : threads) t.join();
  const std::string final_bytes = test::read_text(path);
  // Any of the eight may be last; on failure only the size is printed, not the 256 KiB.
  EXPECT_NE(std::find(contents.begin(), contents.end(), final_bytes), contents.end())
      << final_bytes.size();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(JsonFile, StaleSaveFilesGoAndNothingElse) {
  // Names that differ only in case are one file on Windows: each kept name has a stem of its own.
  test::TempDir dir;
  // The names to remove hold ".json", then optionally 16 lower-case hexadecimal digits, then
  // optionally ".import", and end in ".tmp".
  const std::vector<std::string> stale = {"commands.json.0123456789abcdef.tmp",
                                          "p1.json.fedcba9876543210.import.tmp",
                                          "commands.json.tmp", "p2.json.import.tmp"};
  // Each temporary-looking name here misses one condition: no ".json", upper-case digits, 8 digits
  // instead of 16, or no ".tmp" at the end.
  const std::vector<std::string> kept = {
      "commands.json",       "commands.json.illisible-2026-12-21T10-15-00",
      "notes.tmp",           "notes.json.0123456789ABCDEF.tmp",
      "x.json.01234567.tmp", "a.wav.0123456789abcdef"};
  for (const auto& name : stale) test::write_text(dir / name, "x");
  for (const auto& name : kept) test::write_text(dir / name, "x");
  remove_stale_save_files(dir.path());
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST(JsonFormat, UniqueKeysAreRefusedOnlyWhenAsked) {
  const std::string twice = R"({"method": "get_state", "args": [{"a": 1}], "method": "reset"})";
  // By default the last of two equal keys wins, so "reset" replaces "get_state".
  EXPECT_EQ(parse_json_text(twice)["method"], "reset");
  EXPECT_THROW(parse_json_text(twice, JsonKeys::Unique), JsonParseError);
  // The repetition sits in an object inside an object inside an array: the check covers every
  // depth.
  EXPECT_THROW(parse_json_text(R"([{"a": {"b": 1, "b": 2}}])", JsonKeys::Unique), JsonParseError);
  // The same key in two objects is no repetition.
  EXPECT_EQ(parse_json_text(R"([{"a": 1}, {"a": 2, "b": {"a": 3}}])", JsonKeys::Unique).size(), 2u);
}

}  // namespace
}  // namespace quorix
