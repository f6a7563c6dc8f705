/*
 * Checks the store that keeps each command profile as a JSON file in a "profiles" folder and the
 * id of the active one in profiles_config.json beside it. The tests place files on disk by hand
 * and read them through the store, or write through the store and compare the bytes on disk. Ids
 * come from a fake clock, which makes them predictable. The migration tests join these parts: with
 * no profile present, the store asks a callback for commands, writes them as a first profile and
 * makes it active.
 */
#include "settings/profiles.h"

#include <gtest/gtest.h>

#include "support/json_file.h"
#include "tests/common/temp_dir.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;
using settings::ProfileStore;

class ProfileStoreTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return dir / "profiles" / name; }
  // Writes the bytes as given, without going through the store, so a test can plant broken or
  // foreign files.
  void put(const std::string& name, std::string_view bytes) const { write_text(file(name), bytes); }

  // Keeps the order of the listing, so comparisons with it check the sorting too.
  std::vector<std::string> listed_ids() const {
    std::vector<std::string> ids;
    for (const auto& e : store.list_profiles()) ids.push_back(e.id);
    return ids;
  }

  TempDir dir;
  // Half a second past a whole one, so the first id is this time in milliseconds: p1700000000500.
  // It is declared before the store, as is the folder, because members are built in that order and
  // the store's initialiser uses both.
  FakeClock clock{1'700'000'000.5};
  ProfileStore store{dir.path(), clock};
};

// The file names are chosen so that sorting by id would give another order than sorting by name.
// "beta" and "Beta" are equal once lower-cased, and a1 stays ahead of b2.
TEST_F(ProfileStoreTest, ListingSortsByLowerCasedCodePointsAndKeepsTiesInOrder) {
  put("a1.json", R"({"name": "beta", "commands": [{"phrase": "x", "keys": "y"}]})");
  put("b2.json", R"({"name": "Beta", "commands": [{"type": "title", "text": "T"}]})");
  put("c3.json", R"({"name": "éclair", "commands": []})");
  put("d4.json", R"({"name": "zulu"})");
  put("e5.json", R"({"name": "Alpha", "commands": [{"phrase": "a", "keys": "b"}, {"type": "title"},
                     {"phrase": "c", "keys": "d"}, {"phrase": "no keys"}, 7]})");
  put("f6.json", R"({"name": "Zèbre"})");
  put("broken.json", R"({"name": "Cassé", "commands": [)");
  put("number.json", "42");
  put("g7.json.tmp", R"({"name": "Temporaire", "commands": []})");
  put("notes.txt", R"({"name": "Notes"})");
  // Lower-cased, "Zèbre" and "zulu" share "z"; "è" (U+00E8) sorts after "u". A name starting
  // with "é" sorts after every plain "z".
  EXPECT_EQ(profile_entries_to_json(store.list_profiles()), Json::parse(R"([
      {"id": "e5", "name": "Alpha", "count": 2},
      {"id": "a1", "name": "beta", "count": 1},
      {"id": "b2", "name": "Beta", "count": 0},
      {"id": "d4", "name": "zulu", "count": 0},
      {"id": "f6", "name": "Zèbre", "count": 0},
      {"id": "c3", "name": "éclair", "count": 0}])"));
}

TEST_F(ProfileStoreTest, DisplayNameFallsBackToTheId) {
  struct Case {
    const char* id;
    const char* bytes;
    const char* name;
  } cases[] = {
      {"arr", R"([{"phrase": "a", "keys": "b"}])", "arr"},
      {"blank", R"({"name": "  \t ", "commands": []})", "blank"},
      {"empty", R"({"name": "", "commands": []})", "empty"},
      {"null", R"({"name": null, "commands": []})", "null"},
      {"absent", R"({"commands": []})", "absent"},
      {"padded", R"({"name": "  Combat  ", "commands": []})", "Combat"},
      {"bom", "\xEF\xBB\xBF{\"name\": \"Minage\"}", "Minage"},
  };
  // The files are written in a loop of their own so that the listing further down finds them
  // together.
  for (const auto& c : cases) put(std::string(c.id) + ".json", c.bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(store.read_profile(c.id).name, c.name);
  }
  auto listed = listed_ids();
  EXPECT_EQ(listed.size(), std::size(cases));
  // A top-level array is the command list itself.
  EXPECT_EQ(store.read_profile("arr").commands,
            voice::normalize_commands(Json::parse(R"([{"phrase": "a", "keys": "b"}])")));
}

TEST_F(ProfileStoreTest, ReadFailsOnUnreadableFilesAndTheyAreNotListed) {
  put("good.json", R"({"name": "Bon", "commands": []})");
  // The same file is overwritten with each bad content in turn, down to an empty file. The good
  // profile stays beside it to show that one bad file does not stop the listing.
  for (const char* bad : {"{\"name\": ", "42", "\"texte\"", "null", ""}) {
    SCOPED_TRACE(bad);
    put("bad.json", bad);
    EXPECT_ANY_THROW(store.read_profile("bad"));
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"good"});
  }
  EXPECT_ANY_THROW(store.read_profile("missing"));
}

TEST_F(ProfileStoreTest, WriteIsAtomicAndInTheFilesFormat) {
  Json list = voice::normalize_commands(Json::parse(R"([{"phrase": "Éjecter", "keys": "e"}])"));
  store.write_profile("p1", "Défaut", Json::array());
  // Pins the layout byte for byte: two-space indent, name before commands, accents written as they
  // are and no newline at the end.
  EXPECT_EQ(read_text(file("p1.json")), "{\n  \"name\": \"Défaut\",\n  \"commands\": []\n}");
  store.write_profile("p1", "Vol", list);
  EXPECT_EQ(read_text(file("p1.json")), dump_json(Json{{"name", "Vol"}, {"commands", list}}));
  // No temporary file may be left beside the profile once the write has returned.
  EXPECT_FALSE(fs::exists(file("p1.json.tmp")));
  auto read = store.read_profile("p1");
  EXPECT_EQ(read.name, "Vol");
  EXPECT_EQ(read.commands, list);
}

TEST_F(ProfileStoreTest, NewIdsAreMillisecondsAndSkipTakenOnes) {
  EXPECT_EQ(store.new_profile_id(), "p1700000000500");
  // A free id is returned at once; the wait is for taken ones.
  EXPECT_TRUE(clock.sleeps().empty());
  put("p1700000000500.json", "{}");
  put("p1700000000501.json", "{}");
  std::string id = store.new_profile_id();
  // Two ids are taken, so at least two waits of a millisecond are needed. Near 1.7e9 a double
  // moves in steps of about 0.24 microseconds, so the added milliseconds are not exact and the
  // result may land on 502 or 503.
  EXPECT_TRUE(id == "p1700000000502" || id == "p1700000000503") << id;
  // Asking for an id does not reserve it: no file exists until a profile is written under it.
  EXPECT_FALSE(fs::exists(file(id + ".json")));
  EXPECT_GE(clock.sleeps().size(), 2u);
  for (double s : clock.sleeps()) EXPECT_DOUBLE_EQ(s, 0.001);
}

TEST_F(ProfileStoreTest, ActiveIdFileIsReadLeniently) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"stored", R"({"active": "p12"})", "p12"},
      {"byte-order mark", "\xEF\xBB\xBF{\"active\": \"p12\"}", "p12"},
      {"empty id", R"({"active": ""})", std::nullopt},
      {"null id", R"({"active": null})", std::nullopt},
      {"no key", R"({"other": "p12"})", std::nullopt},
      {"not an object", R"(["p12"])", std::nullopt},
      {"invalid", R"({"active": )", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case wrote. Removing a file that is not there is no error, which
    // the first case relies on.
    fs::remove(dir / "profiles_config.json");
    if (c.bytes) write_text(dir / "profiles_config.json", *c.bytes);
    EXPECT_EQ(store.load_active_profile_id(), c.expected);
  }
  store.save_active_profile_id("p7");
  EXPECT_EQ(read_text(dir / "profiles_config.json"), "{\n  \"active\": \"p7\"\n}");
  EXPECT_EQ(store.load_active_profile_id(), "p7");
}

TEST_F(ProfileStoreTest, SavingTheActiveIdIgnoresFailures) {
  // A folder with something in it takes the place of the file, so it can be neither opened for
  // writing nor replaced by a rename.
  fs::create_directories(dir / "profiles_config.json" / "in the way");
  EXPECT_NO_THROW(store.save_active_profile_id("p7"));
  // The failed save leaves nothing to read, and reading a folder as if it were the file gives no
  // id rather than an exception.
  EXPECT_EQ(store.load_active_profile_id(), std::nullopt);
}

TEST_F(ProfileStoreTest, MigrationRunsOnlyWithoutAnyJsonEntry) {
  const Json initial = voice::normalized_default_commands();
  int calls = 0;
  // Counts its calls, to show that the commands are fetched only when a migration takes place.
  auto source = [&] {
    ++calls;
    return initial;
  };

  // A leftover temporary file does not count.
  put("p1.json.tmp", R"({"name": "Ancien", "commands": []})");
  auto id = store.ensure_profiles_migrated(source);
  ASSERT_TRUE(id.has_value());
  // The clock has not moved and no .json file holds this id, so it is the plain starting time.
  EXPECT_EQ(*id, "p1700000000500");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_text(file(*id + ".json")),
            dump_json(Json{{"name", "Défaut"}, {"commands", initial}}));
  // The migration also has to store the new id as the active one, not just return it.
  EXPECT_EQ(store.load_active_profile_id(), id);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{*id});

  // Second time: a profile exists, nothing is done.
  EXPECT_EQ(store.ensure_profiles_migrated(source), std::nullopt);
  EXPECT_EQ(calls, 1);
}

TEST_F(ProfileStoreTest, AnUnparsableProfileStillPreventsMigration) {
  // What counts is the presence of a .json entry, not whether it parses. The list of profiles is
  // empty here, so a check based on list_profiles would wrongly migrate.
  put("broken.json", "{oops");
  int calls = 0;
  EXPECT_EQ(store.ensure_profiles_migrated([&] {
    ++calls;
    return Json::array();
  }),
            std::nullopt);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(store.list_profiles().empty());
  // Skipping the migration must leave the active id alone as well.
  EXPECT_FALSE(fs::exists(dir / "profiles_config.json"));
}

}  // namespace
}  // namespace quorix::test
