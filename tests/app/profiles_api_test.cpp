// The profile operations of the controller, through its bridge methods, on real files.
#include <gmock/gmock.h>

#include "app/api_texts.h"
#include "app/profile_texts.h"
#include "support/data_file.h"
#include "support/json_file.h"
#include "support/local_time.h"
#include "tests/app/api_fixture.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Expected lists go through the same normalisation as the controller's, which fills in type,
// synonyms, hold, repeat_count and repeat_delay. Compared raw, a phrase with its keys would never
// equal what is stored.
Json list_of(std::string_view text) {
  return voice::normalize_commands(Json::parse(text));
}

const Json LIST_A = list_of(R"([{"phrase": "Alpha", "keys": "a"}])");
// Three entries but a count of 2 in the listings, because titles are not counted.
const Json LIST_B = list_of(R"([{"phrase": "Bravo", "keys": "b"}, {"type": "title", "text": "T"},
                                {"phrase": "Bis", "keys": "b+c"}])");
// A list with a title and no command: not empty, yet its count is 0.
const Json LIST_C = list_of(R"([{"type": "title", "text": "Charlie"}])");

// Works on the three kinds of file the controller keeps: one file per profile, the working list,
// and the config that names the active profile. Tests put files in place, call make_api() to start
// the controller on them, then compare bytes on disk with what dump_json() gives. The order
// matters, since start-up itself reads and may write them.
class ProfilesApiTest : public ApiFixture {
 protected:
  fs::path profile_file(const std::string& id) const { return dir / "profiles" / (id + ".json"); }
  fs::path commands_file() const { return dir / "commands.json"; }
  fs::path config_file() const { return dir / "profiles_config.json"; }

  // Written in the files' own format, so a rewrite with the same content cannot be told from no
  // write at all; tests that care about this use mark() afterwards.
  void put_profile(const std::string& id, const std::string& name, const Json& list) const {
    write_text(profile_file(id), dump_json(Json{{"name", name}, {"commands", list}}));
  }
  // Three profiles; "c3" (last in name order) is active.
  void three_profiles(const std::string& active = "c3") const {
    // The names differ in letter case on purpose: the listing order is Alpha, bravo, Charlie,
    // while a plain byte comparison would put "bravo" last.
    put_profile("a1", "Alpha", LIST_A);
    put_profile("b2", "bravo", LIST_B);
    put_profile("c3", "Charlie", LIST_C);
    write_text(config_file(), dump_json(Json{{"active", active}}));
  }
  // Replaces a file by a compact copy of its document: a later save would rewrite it in the
  // files' format, so the marker shows whether anything was written.
  std::string mark(const fs::path& path) const {
    // The file must exist and hold valid JSON at this point. Call this after make_api() where
    // start-up would write the file, or the marker is gone before the step under test.
    std::string marked = read_json_file(path).dump();
    write_text(path, marked);
    return marked;
  }
  // Checks that the bridge accepted the call, which is not the same as success: a refusal such as
  // an unknown profile is an accepted call whose value has ok false. Calls that should be rejected
  // use api->call() directly.
  Json call(std::string_view method, Json args) {
    BridgeResult r = api->call(method, args);
    EXPECT_TRUE(r.ok) << method << ": " << r.error;
    return r.value;
  }
  // Keeps the order of the entries, so comparisons with it check the sorting too.
  std::vector<std::string> ids(const Json& entries) const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e["id"]);
    return out;
  }
  // Takes each name in the folder, not just the .json ones, so a leftover temporary or set-aside
  // file makes a comparison fail. Sorted because a directory iterator promises no order.
  std::vector<std::string> json_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "profiles"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  using LogLines = std::vector<std::pair<std::string, std::string>>;
};

// ---- Start-up ----

TEST_F(ProfilesApiTest, FirstRunWithoutWorkingFileCreatesDefaultFromTheDefaults) {
  make_api();
  // The id is "p" followed by the time in milliseconds, known beforehand because the clock is the
  // fixture's.
  const std::string id = "p1700000000000";
  const Json defaults = voice::normalized_default_commands();
  EXPECT_EQ(json_entries(), std::vector<std::string>{id + ".json"});
  EXPECT_EQ(read_text(profile_file(id)),
            dump_json(Json{{"name", "Défaut"}, {"commands", defaults}}));
  EXPECT_EQ(read_text(config_file()), dump_json(Json{{"active", id}}));
  EXPECT_EQ(read_text(commands_file()), dump_json(defaults));
  EXPECT_EQ(api->commands(), defaults);
  // The same list must be found in the profile, in the working file and in memory; the count of 5
  // leaves titles out.
  EXPECT_EQ(api->profiles().list(),
            (Json{{"profiles", Json::array({Json{{"id", id}, {"name", "Défaut"}, {"count", 5}}})},
                  {"active", id}}));
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_TRUE(window.scripts().empty());
}

// Every kind of working file that cannot be read, as a player's editor or a crash leaves it.
std::vector<std::pair<std::string, std::string>> damaged_lists() {
  // Some entries break the syntax, some the encoding, and some parse well but have the wrong
  // shape. The Latin-1 literal is split because the "e" after \xE9 would be read as another hex
  // digit. The UTF-16 one gives its length of 6, as its zero bytes would otherwise end the string
  // early. 1e400 is beyond a double, whose limit is about 1.8e308. The last is a valid empty array
  // padded with 17 MiB of blanks, so only its size can have it refused.
  return {
      {"trailing comma", R"([{"phrase": "Feu", "keys": "space"},])"},
      {"cut short", R"([{"phrase": "Feu", "keys": "spa)"},
      {"Latin-1",
       "[{\"phrase\": \"Fus\xE9"
       "e\", \"keys\": \"f\"}]"},
      {"UTF-16", std::string("\xFF\xFE[\0]\0", 6)},
      {"number out of range", R"([{"phrase": "Feu", "keys": "space", "repeat_delay": 1e400}])"},
      {"nested too deep", std::string(300, '[') + std::string(300, ']')},
      {"a list wrapped in an object", R"({"commands": [{"phrase": "Feu", "keys": "space"}]})"},
      {"a number", "42"},
      {"too large", "[" + std::string(17 << 20, ' ') + "]"},
  };
}

// A file that parses to a list is adopted even if parts of it are odd: the 7 is dropped, the title
// is trimmed, and this raises no notice.
TEST_F(ProfilesApiTest, FirstRunTakesAReadableWorkingFile) {
  write_text(commands_file(),
             R"([{"phrase": "Feu", "keys": "Space"}, 7, {"type": "title", "text": " T "}])");
  make_api();
  const Json expected = list_of(R"([{"phrase": "Feu", "keys": "Space"},
                                    {"type": "title", "text": "T"}])");
  auto id = api->profiles().active_id();
  ASSERT_TRUE(id.has_value());
  // The cleaned list goes to the new profile and back to the working file, so both hold the same
  // normal form from the start.
  EXPECT_EQ(read_text(profile_file(*id)),
            dump_json(Json{{"name", "Défaut"}, {"commands", expected}}));
  EXPECT_EQ(read_text(commands_file()), dump_json(expected));
  EXPECT_EQ(api->commands(), expected);
  EXPECT_EQ(api->get_state()["dataNotices"], Json::array());
  EXPECT_EQ(diagnostics.str(), "");
}

// A working file that cannot be read at a first start is set aside byte for byte, never
// replaced by the defaults; the panel and erreurs.log say where it went and what is used.
TEST_F(ProfilesApiTest, FirstRunSetsAsideAWorkingFileThatCannotBeRead) {
  // The name is made from the file name and the local time. The fixture's clock gives the same
  // time in each round, so it can be worked out once before the loop.
  const std::string aside_name =
      file_name_text(set_aside_name("commands.json", local_time(clock.now_s())));
  for (const auto& [label, bytes] : damaged_lists()) {
    SCOPED_TRACE(label);
    // Each round must be a first start again: a profile left from the round before would make the
    // controller use it, and the old set-aside copy bears the very name this round expects.
    fs::remove_all(dir / "profiles");
    fs::remove(config_file());
    fs::remove(dir / aside_name);
    write_text(commands_file(), bytes);
    error_log.open();
    make_api();
    // Compared as raw bytes, since several of these contents could not be read as JSON at all.
    EXPECT_EQ(read_text(dir / aside_name), bytes);
    const Json defaults = voice::normalized_default_commands();
    auto id = api->profiles().active_id();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(read_text(profile_file(*id)),
              dump_json(Json{{"name", "Défaut"}, {"commands", defaults}}));
    EXPECT_EQ(read_text(commands_file()), dump_json(defaults));
    const Json notices = api->get_state()["dataNotices"];
    ASSERT_EQ(notices.size(), 1u);
    const std::string notice = notices[0];
    // With an empty reason the text ends in "()". Dropping the last character leaves it ending in
    // "(", a prefix that fits whatever reason the reader gave.
    const std::string head = unreadable_file_text("commands.json", "");  // "… ()"
    EXPECT_THAT(notice, StartsWith(head.substr(0, head.size() - 1)));    // whatever the reason
    EXPECT_THAT(notice, HasSubstr(set_aside_as_text(aside_name)));
    EXPECT_THAT(notice, EndsWith(first_profile_with_defaults_text("Défaut")));
    EXPECT_THAT(read_text(dir / "erreurs.log"), HasSubstr(notice));
  }
}

// With profiles, the working file that cannot be read goes aside too; the active profile is
// what is used.
TEST_F(ProfilesApiTest, AWorkingFileThatCannotBeReadBesideProfilesIsSetAside) {
  three_profiles("a1");
  write_text(commands_file(), "[{");
  make_api();
  // The list comes from the active profile, and the working file is then written anew from it.
  EXPECT_EQ(api->commands(), LIST_A);
  EXPECT_EQ(read_text(commands_file()), dump_json(LIST_A));
  EXPECT_EQ(
      read_text(dir / file_name_text(set_aside_name("commands.json", local_time(clock.now_s())))),
      "[{");
  const Json notices = api->get_state()["dataNotices"];
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices[0].get<std::string>(), EndsWith(active_profile_commands_used_text("Alpha")));
}

// The active profile's file cut short: commands.json, its last saved copy, becomes a profile
// again instead of being overwritten with another profile's list.
TEST_F(ProfilesApiTest, AnActiveProfileThatCannotBeReadIsRecoveredFromTheWorkingFile) {
  // Its last saved list, found nowhere else.
  const Json last = list_of(R"([{"phrase": "Delta", "keys": "d"}])");
  // The first half of this document is no longer valid JSON, as after a write that stopped midway.
  const std::string whole = dump_json(Json{{"name", "Alpha"}, {"commands", last}});
  const std::pair<std::string, std::string> kinds[] = {
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"not UTF-8", "{\"name\": \"Alpha\xE9\", \"commands\": []}"},
      {"too large", "{\"name\": \"Alpha\", \"commands\": [" + std::string(17 << 20, ' ') + "]}"},
  };
  // Relative to the data folder, as the notice shows it, so the same text serves for the path and
  // for the message.
  const std::string aside =
      "profiles/" + file_name_text(set_aside_name("a1.json", local_time(clock.now_s())));
  for (const auto& [label, bytes] : kinds) {
    SCOPED_TRACE(label);
    // Also clears the set-aside copy and the recovered profile of the round before, both of which
    // lie in this folder.
    fs::remove_all(dir / "profiles");
    three_profiles("a1");
    write_text(profile_file("a1"), bytes);
    // This list matches neither remaining profile. That is what makes it worth recovering: if
    // bravo held the same one, bravo would simply take over.
    write_text(commands_file(), dump_json(last));
    make_api();
    EXPECT_EQ(read_text(dir / aside), bytes);
    EXPECT_EQ(api->commands(), last);
    EXPECT_EQ(read_text(commands_file()), dump_json(last));
    const std::string id = *api->profiles().active_id();
    // The recovered list gets a new profile under a new id and does not reuse "a1", whose damaged
    // bytes stay in the set-aside copy.
    EXPECT_EQ(read_text(profile_file(id)),
              dump_json(Json{{"name", RECOVERED_PROFILE_NAME}, {"commands", last}}));
    EXPECT_EQ(read_text(config_file()), dump_json(Json{{"active", id}}));
    EXPECT_EQ(ids(api->profiles().list()["profiles"]), (std::vector<std::string>{"b2", "c3", id}));
    const Json notices = api->get_state()["dataNotices"];
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0].get<std::string>(),
                HasSubstr(set_aside_as_text(aside) +
                          was_active_profile_text(recovered_profile_made_text())));
  }
}

// The working file holds the list of the profile that takes over: nothing to recover.
TEST_F(ProfilesApiTest, NoProfileIsRecoveredWhenTheWorkingListIsTheOneInUse) {
  three_profiles("a1");
  write_text(profile_file("a1"), "{");
  write_text(commands_file(), dump_json(LIST_B));
  make_api();
  // With "a1" gone, the first by name is bravo, which becomes active; had a profile been
  // recovered, the list below would have a third id.
  EXPECT_EQ(api->profiles().active_id(), "b2");
  EXPECT_EQ(ids(api->profiles().list()["profiles"]), (std::vector<std::string>{"b2", "c3"}));
  const Json notices = api->get_state()["dataNotices"];
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices[0].get<std::string>(),
              EndsWith(was_active_profile_text(profile_replaces_text("bravo"))));
}

// Another profile cannot be read: it goes aside; the active one and its list stay.
TEST_F(ProfilesApiTest, AnotherProfileThatCannotBeReadIsSetAsideAndNothingElseChanges) {
  three_profiles("a1");
  write_text(profile_file("b2"), "{\"name\": ");
  write_text(commands_file(), dump_json(LIST_A));
  make_api();
  // The stored active id is still valid, so a damaged neighbour costs one notice and its place in
  // the list, nothing more.
  EXPECT_EQ(api->profiles().active_id(), "a1");
  EXPECT_EQ(ids(api->profiles().list()["profiles"]), (std::vector<std::string>{"a1", "c3"}));
  EXPECT_EQ(read_text(dir / "profiles" /
                      file_name_text(set_aside_name("b2.json", local_time(clock.now_s())))),
            "{\"name\": ");
  ASSERT_EQ(api->get_state()["dataNotices"].size(), 1u);
}

// Each round has the same files and another config. The fallback is the first profile in the
// listing, and the config is written only when the id in it could not be used.
TEST_F(ProfilesApiTest, StartUpUsesTheStoredActiveIdOrFallsBackToTheFirstListed) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    std::string expected_id;
    Json expected_list;
    bool config_rewritten;
  } cases[] = {
      {"stored id listed", R"({"active": "a1"})", "a1", LIST_A, false},
      {"stored id names no profile", R"({"active": "gone"})", "b2", LIST_B, true},
      {"stored id unreadable", R"({"active": "broken"})", "b2", LIST_B, true},
      {"no file", std::nullopt, "b2", LIST_B, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "profiles");
    fs::remove(config_file());
    // Names run against the ids: "alpha" belongs to "b2", so a fallback that sorted by id would
    // pick "a1" and fail.
    put_profile("a1", "Zed", LIST_A);
    put_profile("b2", "alpha", LIST_B);
    write_text(profile_file("broken"), "{");
    // An empty working list. In the round where the config names "broken", the active profile
    // cannot be read, and this leaves no commands to make a recovered profile from.
    write_text(commands_file(), "[]");
    if (c.config) write_text(config_file(), *c.config);
    make_api();
    EXPECT_EQ(api->profiles().active_id(), c.expected_id);
    EXPECT_EQ(api->commands(), c.expected_list);
    EXPECT_EQ(read_text(commands_file()), dump_json(c.expected_list));
    // The case's own text is dereferenced only when no rewrite is expected, and the one such case
    // does have a config.
    EXPECT_EQ(read_text(config_file()),
              c.config_rewritten ? dump_json(Json{{"active", c.expected_id}}) : *c.config);
    // Start-up writes the working file only: the profiles stay as they were.
    EXPECT_EQ(read_text(profile_file("a1")),
              dump_json(Json{{"name", "Zed"}, {"commands", LIST_A}}));
  }
}

// Entries are sorted by lower-cased name. A file without a usable name is listed under its id, and
// a file that is unreadable or temporary does not appear.
TEST_F(ProfilesApiTest, ListingHidesTemporaryAndUnreadableFilesAndShowsFallbackNames) {
  // Equal lower-cased names keep the folder's order, whatever their own letter case.
  put_profile("p1", "zulu", LIST_A);
  put_profile("p2", "Zulu", LIST_B);
  // Lower-cased, the accented letter still comes after "z", so this profile is last and not among
  // the names in "e".
  put_profile("p3", "Éclair", LIST_C);
  // A bare list is accepted as a profile; having no name field, it is shown as "arr".
  write_text(profile_file("arr"), R"([{"phrase": "x", "keys": "y"}])");
  write_text(profile_file("spaces"), R"({"name": "   ", "commands": []})");
  write_text(profile_file("bad"), "nope");
  write_text(dir / "profiles" / "p9.json.tmp",
             dump_json(Json{{"name", "A"}, {"commands", LIST_A}}));
  write_text(config_file(), R"({"active": "p3"})");
  make_api();
  EXPECT_EQ(call("profiles_list", Json::array()), Json::parse(R"({"profiles": [
      {"id": "arr", "name": "arr", "count": 1},
      {"id": "spaces", "name": "spaces", "count": 0},
      {"id": "p1", "name": "zulu", "count": 1},
      {"id": "p2", "name": "Zulu", "count": 2},
      {"id": "p3", "name": "Éclair", "count": 0}], "active": "p3"})"));
}

// The folder exists and holds a file, but no profile: start-up must still make the default one and
// not count the temporary file as a profile.
TEST_F(ProfilesApiTest, LeftoverTemporaryFileDoesNotPreventMigration) {
  write_text(dir / "profiles" / "p5.json.tmp",
             dump_json(Json{{"name", "A"}, {"commands", LIST_A}}));
  make_api();
  Json listed = api->profiles().list()["profiles"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Défaut");
  EXPECT_EQ(api->commands(), voice::normalized_default_commands());
}

// ---- Switch ----

TEST_F(ProfilesApiTest, SwitchingToTheActiveProfileReadsAndWritesNothing) {
  three_profiles("b2");
  make_api();
  // The file on disk now differs from memory: a read would show.
  write_text(profile_file("b2"), dump_json(Json{{"name", "bravo"}, {"commands", LIST_A}}));
  // Marked after make_api(), because start-up writes the working file and would undo the marker.
  const std::string commands_marker = mark(commands_file());
  const std::string profile_marker = mark(profile_file("b2"));
  const std::string config_marker = mark(config_file());
  window.clear();
  // LIST_B is what memory holds and LIST_A what the file now says, so this answer can only have
  // come from memory.
  EXPECT_EQ(call("profiles_switch", Json::array({"b2"})),
            (Json{{"ok", true}, {"name", "bravo"}, {"commands", LIST_B}}));
  EXPECT_EQ(api->commands(), LIST_B);
  EXPECT_EQ(read_text(commands_file()), commands_marker);
  EXPECT_EQ(read_text(profile_file("b2")), profile_marker);
  EXPECT_EQ(read_text(config_file()), config_marker);
  EXPECT_TRUE(window.scripts().empty());
}

// The profile being left is saved before the target is loaded: its commands come from memory, its
// name from its file.
TEST_F(ProfilesApiTest, SwitchBringsTheLeftProfileUpToDateAndLoadsTheTarget) {
  three_profiles("a1");
  make_api();
  // The left profile was renamed on disk since its list was loaded: its name is kept.
  write_text(profile_file("a1"), dump_json(Json{{"name", "Renommé"}, {"commands", LIST_C}}));
  const std::string target_marker = mark(profile_file("b2"));
  window.clear();
  EXPECT_EQ(call("profiles_switch", Json::array({"b2"})),
            (Json{{"ok", true}, {"name", "bravo"}, {"commands", LIST_B}}));
  EXPECT_EQ(api->profiles().active_id(), "b2");
  EXPECT_EQ(api->commands(), LIST_B);
  // LIST_C, which was on disk, is replaced by the list in memory, while the name "Renommé"
  // survives. Saving the remembered name would undo a rename made on disk.
  EXPECT_EQ(read_text(profile_file("a1")),
            dump_json(Json{{"name", "Renommé"}, {"commands", LIST_A}}));
  EXPECT_EQ(read_text(profile_file("b2")), target_marker);  // not mirrored into
  EXPECT_EQ(read_text(commands_file()), dump_json(LIST_B));
  EXPECT_EQ(read_text(config_file()), dump_json(Json{{"active", "b2"}}));
  EXPECT_EQ(log_lines(), (LogLines{{profile_active_text("bravo"), "info"}}));
  // The page asked for this switch and has the list in the answer; the push is for switches it did
  // not ask for.
  EXPECT_TRUE(window.calls_of("profileSwitchedExternally").empty());
}

// An id must match a listed one exactly, letter case included. It is looked up in the listing and
// not turned into a path.
TEST_F(ProfilesApiTest, SwitchRefusesIdsThatAreNotListed) {
  three_profiles("a1");
  write_text(profile_file("broken"), "{");
  write_text(dir / "profiles" / "t1.json.tmp",
             dump_json(Json{{"name", "T"}, {"commands", LIST_B}}));
  make_api();
  const std::string commands_marker = mark(commands_file());
  window.clear();
  // As a path under the profile folder, "../commands" would lead to commands.json, a real file
  // with a valid list. "A1" could open a1.json on a file system that ignores letter case. The last
  // three are no text at all.
  for (Json id : {Json("nope"), Json("broken"), Json("t1"), Json("t1.json"), Json("../commands"),
                  Json("A1"), Json(nullptr), Json(1), Json::array({"b2"})}) {
    SCOPED_TRACE(id.dump());
    EXPECT_EQ(call("profiles_switch", Json::array({id})),
              (Json{{"ok", false}, {"error", PROFILE_NOT_FOUND_TEXT}}));
  }
  // No argument gets the same refusal as an unknown id, not a failed call.
  EXPECT_EQ(call("profiles_switch", Json::array()),
            (Json{{"ok", false}, {"error", PROFILE_NOT_FOUND_TEXT}}));
  EXPECT_EQ(api->profiles().active_id(), "a1");
  EXPECT_EQ(api->commands(), LIST_A);
  EXPECT_EQ(read_text(commands_file()), commands_marker);
  EXPECT_TRUE(window.scripts().empty());
}

// ---- Create ----

TEST_F(ProfilesApiTest, CreateWithAndWithoutDuplicateMakesTheNewProfileActive) {
  // The second argument says whether to copy the list in use. It is taken for its truth value, so
  // any non-empty text counts as yes, even "non".
  struct Case {
    const char* name;
    Json args;
    Json expected_list;
    std::string log;
  } cases[] = {
      {"empty", Json::array({"  Combat  "}), Json::array(), profile_created_text("Combat", false)},
      {"explicit false", Json::array({"Combat", false}), Json::array(),
       profile_created_text("Combat", false)},
      {"duplicate", Json::array({"Combat", true}), LIST_A, profile_created_text("Combat", true)},
      {"duplicate given as a truthy text", Json::array({"Combat", "non"}), LIST_A,
       profile_created_text("Combat", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock gives the same time in each round, so the id would already be taken if the profile
    // of the round before were still there.
    fs::remove_all(dir / "profiles");
    three_profiles("a1");
    make_api();
    // The profile being left already matches the list in memory, so creating another has no cause
    // to rewrite it.
    const std::string left_marker = mark(profile_file("a1"));
    window.clear();
    Json r = call("profiles_create", c.args);
    ASSERT_EQ(r["ok"], true);
    const std::string id = r["id"];
    EXPECT_EQ(id, "p1700000000000");
    // The order of the keys is checked as well. They come in the order they were put in; sorted,
    // "commands" would be first.
    std::vector<std::string> keys;
    for (auto& [k, v] : r.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "id", "name", "profiles", "commands"}));
    EXPECT_EQ(r["name"], "Combat");
    EXPECT_EQ(r["commands"], c.expected_list);
    // The new profile stands last because "combat" sorts after "charlie", not because it was added
    // last.
    EXPECT_EQ(ids(r["profiles"]), (std::vector<std::string>{"a1", "b2", "c3", id}));
    EXPECT_EQ(api->profiles().active_id(), id);
    EXPECT_EQ(api->commands(), c.expected_list);
    EXPECT_EQ(read_text(profile_file(id)),
              dump_json(Json{{"name", "Combat"}, {"commands", c.expected_list}}));
    EXPECT_EQ(read_text(commands_file()), dump_json(c.expected_list));
    EXPECT_EQ(read_text(config_file()), dump_json(Json{{"active", id}}));
    EXPECT_EQ(read_text(profile_file("a1")), left_marker);
    EXPECT_EQ(log_lines(), (LogLines{{c.log, "success"}}));
  }
}

// The id is made from the time, so a second profile within the same millisecond needs another one,
// or it would write over the first. The total of 3 includes the default profile made at start-up.
TEST_F(ProfilesApiTest, CreateTwiceInTheSameMillisecondGivesDistinctIds) {
  make_api();
  std::string first = call("profiles_create", Json::array({"Un"}))["id"];
  std::string second = call("profiles_create", Json::array({"Deux"}))["id"];
  EXPECT_NE(first, second);
  EXPECT_EQ(api->profiles().list()["profiles"].size(), 3u);
}

// A name is blank if nothing is left after trimming, and a no-break space is trimmed too. A null,
// a list or an object is no name either, even when it contains one.
TEST_F(ProfilesApiTest, CreateAndRenameRefuseBlankNames) {
  three_profiles("a1");
  make_api();
  const std::string config_marker = mark(config_file());
  window.clear();
  const Json refusal = {{"ok", false}, {"error", PROFILE_NAME_EMPTY_TEXT}};
  for (Json name : {Json(""), Json(" \t\n "), Json("\u00a0"), Json(nullptr), Json::array({"x"}),
                    Json::object({{"name", "x"}})}) {
    SCOPED_TRACE(name.dump());
    // Asks for a copy as well, to show that the name is checked before anything is made.
    EXPECT_EQ(call("profiles_create", Json::array({name, true})), refusal);
    EXPECT_EQ(call("profiles_rename", Json::array({"a1", name})), refusal);
    // The blank name is refused before the id is looked at.
    EXPECT_EQ(call("profiles_rename", Json::array({"nope", name})), refusal);
  }
  EXPECT_EQ(call("profiles_create", Json::array()), refusal);
  EXPECT_EQ(json_entries(), (std::vector<std::string>{"a1.json", "b2.json", "c3.json"}));
  EXPECT_EQ(read_text(config_file()), config_marker);
  EXPECT_TRUE(window.scripts().empty());
}

// Names are compared trimmed and lower-cased, accented letters included. The error gives the name
// of the existing profile as it is written there, not as the caller typed it.
TEST_F(ProfilesApiTest, NamesAreUniqueAsTheListingComparesThem) {
  three_profiles("a1");
  put_profile("e4", "Éclaireur", LIST_A);
  make_api();
  const std::string config_marker = mark(config_file());
  window.clear();
  auto taken = [](const char* name) {
    return Json{{"ok", false}, {"error", profile_name_taken_text(name)}};
  };
  EXPECT_EQ(call("profiles_create", Json::array({" BRAVO "})), taken("bravo"));
  EXPECT_EQ(call("profiles_create", Json::array({"éclaireur"})), taken("Éclaireur"));
  EXPECT_EQ(call("profiles_rename", Json::array({"a1", "charlie"})), taken("Charlie"));
  // A refusal must leave no trace: no new file, the same active id, nothing sent to the page.
  EXPECT_EQ(json_entries(), (std::vector<std::string>{"a1.json", "b2.json", "c3.json", "e4.json"}));
  EXPECT_EQ(read_text(config_file()), config_marker);
  EXPECT_TRUE(window.scripts().empty());

  // A profile keeps its own name under another letter case, and a name freed by a rename can
  // be taken again.
  EXPECT_EQ(call("profiles_rename", Json::array({"b2", "Bravo"}))["ok"], true);
  EXPECT_EQ(call("profiles_rename", Json::array({"c3", "Delta"}))["ok"], true);
  EXPECT_EQ(call("profiles_create", Json::array({"Charlie"}))["ok"], true);
}

// ---- Rename ----

TEST_F(ProfilesApiTest, RenameRewritesOneFileAndLaterSavesKeepTheNewName) {
  three_profiles("a1");
  make_api();
  // A rename does not change the list, so the working file has no reason to be written.
  const std::string commands_marker = mark(commands_file());
  window.clear();
  Json r = call("profiles_rename", Json::array({"a1", "  Zoulou "}));
  EXPECT_EQ(r["ok"], true);
  // The answer is sorted again under the new name: "a1" goes from first to last.
  EXPECT_EQ(r["profiles"], Json::parse(R"([{"id": "b2", "name": "bravo", "count": 2},
      {"id": "c3", "name": "Charlie", "count": 0}, {"id": "a1", "name": "Zoulou", "count": 1}])"));
  EXPECT_EQ(read_text(profile_file("a1")),
            dump_json(Json{{"name", "Zoulou"}, {"commands", LIST_A}}));
  EXPECT_EQ(read_text(commands_file()), commands_marker);
  EXPECT_EQ(api->commands(), LIST_A);
  EXPECT_EQ(log_lines(), (LogLines{{profile_renamed_text("Zoulou"), "info"}}));

  // Renaming a profile that is not active leaves the active one alone.
  call("profiles_rename", Json::array({"c3", "Delta"}));
  EXPECT_EQ(api->profiles().active_id(), "a1");

  // An edit of the list is mirrored into the active profile's file, so this would bring the old
  // name back if the rename had not reached the name used for saving.
  Json list = call("add_title", Json::array({"Vol"}));
  EXPECT_EQ(read_text(profile_file("a1")), dump_json(Json{{"name", "Zoulou"}, {"commands", list}}));
}

// An id that is not listed gives an ordinary answer with ok false, whereas a failed write rejects
// the call. The page can thus tell a refused request from a broken disk.
TEST_F(ProfilesApiTest, RenameRefusals) {
  three_profiles("a1");
  write_text(profile_file("broken"), "{");
  make_api();
  window.clear();
  const Json not_found = {{"ok", false}, {"error", PROFILE_NOT_FOUND_TEXT}};
  EXPECT_EQ(call("profiles_rename", Json::array({"nope", "X"})), not_found);
  // Start-up has already set this file aside, so its id is as unknown as "nope".
  EXPECT_EQ(call("profiles_rename", Json::array({"broken", "X"})), not_found);
  EXPECT_EQ(call("profiles_rename", Json::array({nullptr, "X"})), not_found);

  // A write that fails: the disk refuses the new file.
  file_sync.refuse_files(
      [](const fs::path& file) { return file.filename().string().starts_with("b2.json."); });
  // The refusal matches names that go on after "b2.json.", such as a temporary file written beside
  // the profile, and not b2.json itself.
  const std::string before = read_text(profile_file("b2"));
  // The call is rejected, as a profile that cannot be created is.
  const BridgeResult r = api->call("profiles_rename", Json::array({"b2", "X"}));
  EXPECT_FALSE(r.ok);
  const std::string error = r.error;
  // The text with an empty reason serves as the prefix. The error must begin with it and be
  // longer, so that an actual reason follows.
  const std::string prefix = profile_write_failed_text("");
  EXPECT_EQ(error.substr(0, prefix.size()), prefix);
  EXPECT_GT(error.size(), prefix.size());
  EXPECT_EQ(read_text(profile_file("b2")), before);
  EXPECT_TRUE(window.scripts().empty());
}

// ---- Delete ----

TEST_F(ProfilesApiTest, DeletingTheLastProfileIsRefusedWhateverTheId) {
  make_api();
  const std::string id = *api->profiles().active_id();
  window.clear();
  const Json refusal = {{"ok", false}, {"error", LAST_PROFILE_TEXT}};
  // The last value is a number far beyond any integer type; it must not upset the reading of the
  // argument.
  for (Json arg : {Json(id), Json("nope"), Json(nullptr), Json(1e300)}) {
    SCOPED_TRACE(arg.dump());
    EXPECT_EQ(call("profiles_delete", Json::array({arg})), refusal);
  }
  EXPECT_TRUE(fs::exists(profile_file(id)));
  EXPECT_TRUE(window.scripts().empty());
}

// The answer has no name and no commands here, since the list in use does not change; compare the
// deletion of the active profile.
TEST_F(ProfilesApiTest, DeletingAnotherProfileKeepsTheActiveOne) {
  put_profile("a1", "Alpha", LIST_A);
  put_profile("b2", "bravo", LIST_B);
  write_text(config_file(), R"({"active": "a1"})");
  make_api();
  window.clear();
  EXPECT_EQ(call("profiles_delete", Json::array({"nope"})),
            (Json{{"ok", false}, {"error", PROFILE_NOT_FOUND_TEXT}}));
  EXPECT_EQ(call("profiles_delete", Json::array({"b2"})),
            (Json{{"ok", true},
                  {"profiles", Json::array({Json{{"id", "a1"}, {"name", "Alpha"}, {"count", 1}}})},
                  {"active", "a1"}}));
  EXPECT_FALSE(fs::exists(profile_file("b2")));
  EXPECT_EQ(api->commands(), LIST_A);
  EXPECT_EQ(log_lines(), (LogLines{{profile_deleted_text("bravo"), "info"}}));
}

// The first remaining profile by name takes over, not the next one: after "b2" it is "a1" and not
// "c3".
TEST_F(ProfilesApiTest, DeletingTheActiveProfileSwitchesToTheFirstRemaining) {
  three_profiles("b2");
  make_api();
  const std::string target_marker = mark(profile_file("a1"));
  window.clear();
  Json r = call("profiles_delete", Json::array({"b2"}));
  EXPECT_EQ(r, (Json{{"ok", true},
                     {"profiles", Json::parse(R"([{"id": "a1", "name": "Alpha", "count": 1},
                                                  {"id": "c3", "name": "Charlie", "count": 0}])")},
                     {"active", "a1"},
                     {"name", "Alpha"},
                     {"commands", LIST_A}}));
  EXPECT_EQ(api->profiles().active_id(), "a1");
  EXPECT_EQ(api->commands(), LIST_A);
  // A normal switch saves the profile it leaves, which would write b2.json back just after its
  // deletion; this switch has to skip that step.
  EXPECT_EQ(json_entries(), (std::vector<std::string>{"a1.json", "c3.json"}));  // not recreated
  EXPECT_EQ(read_text(config_file()), dump_json(Json{{"active", "a1"}}));
  EXPECT_EQ(read_text(commands_file()), dump_json(LIST_A));
  EXPECT_EQ(read_text(profile_file("a1")), target_marker);
  // The deletion is logged first, then the switch that follows from it.
  EXPECT_EQ(log_lines(), (LogLines{{profile_deleted_text("bravo"), "info"},
                                   {profile_active_text("Alpha"), "info"}}));
  EXPECT_TRUE(window.calls_of("profileSwitchedExternally").empty());
}

// ---- Cycle ----

TEST_F(ProfilesApiTest, CycleWithOneProfileDoesNothing) {
  // With an empty folder, start-up makes the single default profile.
  make_api();
  const std::string marker = mark(commands_file());
  window.clear();
  api->profiles().cycle();
  EXPECT_TRUE(window.scripts().empty());
  // Cycling from the only profile comes back to it, and this must not cost a write of the list.
  EXPECT_EQ(read_text(commands_file()), marker);
}

// The cycle follows the listing order: from "c3", the last, it wraps to "a1", then goes on to
// "b2".
TEST_F(ProfilesApiTest, CycleWrapsAndPushesTheSwitch) {
  three_profiles("c3");
  make_api();
  window.clear();
  api->profiles().cycle();
  EXPECT_EQ(api->profiles().active_id(), "a1");
  EXPECT_EQ(api->commands(), LIST_A);
  EXPECT_EQ(read_text(config_file()), dump_json(Json{{"active", "a1"}}));
  EXPECT_EQ(log_lines(), (LogLines{{profile_active_text("Alpha"), "info"}}));
  // Unlike a switch asked for by the page, this one has no answer to carry the list, so the push
  // brings name, id and the full normalised commands.
  EXPECT_EQ(window.calls_of("profileSwitchedExternally"),
            (std::vector<std::string>{
                R"(profileSwitchedExternally("Alpha", "a1", [{"phrase":"Alpha","keys":"a",)"
                R"("type":"command","synonyms":[],"hold":false,"repeat_count":1,)"
                R"("repeat_delay":0.1}]))"}));
  // One script for the log line and one for the switch.
  EXPECT_EQ(window.scripts().size(), 2u);
  window.clear();
  api->profiles().cycle();
  EXPECT_EQ(api->profiles().active_id(), "b2");
  auto pushed = window.calls_of("profileSwitchedExternally");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0], "profileSwitchedExternally(\"bravo\", \"b2\", " + LIST_B.dump() + ")");
}

// The active id has no place in the listing to count from, so the cycle begins at the top. Leaving
// the vanished profile must not write its file back.
TEST_F(ProfilesApiTest, CycleFromAnUnlistedActiveIdGoesToTheFirst) {
  three_profiles("c3");
  make_api();
  fs::remove(profile_file("c3"));  // the active profile disappears behind the program's back
  api->profiles().cycle();
  EXPECT_EQ(api->profiles().active_id(), "a1");
  EXPECT_FALSE(fs::exists(profile_file("c3")));
}

// ---- Mirroring ----

TEST_F(ProfilesApiTest, MirroringKeepsTheNameAndNeverCreatesAProfile) {
  // The blanks around the name are not kept: the first save writes it trimmed. There is no config
  // file either, so the only profile listed becomes active.
  put_profile("a1", "  Mon profil ", LIST_A);
  make_api();
  Json list = call("add_title", Json::array({"Vol"}));
  EXPECT_EQ(read_text(profile_file("a1")),
            dump_json(Json{{"name", "Mon profil"}, {"commands", list}}));
  fs::remove(profile_file("a1"));
  list = call("add_title", Json::array({"Armes"}));
  // The edit is not lost when the profile's file is gone: it still reaches the working file.
  EXPECT_EQ(read_text(commands_file()), dump_json(list));
  EXPECT_FALSE(fs::exists(profile_file("a1")));

  // A profile in the list format keeps its id as its name.
  fs::remove_all(dir / "profiles");
  // The config still names "a1", which no longer exists, so the fallback makes this one active.
  // The first save turns the bare list into an object with a name.
  write_text(profile_file("arr"), "[]");
  make_api();
  list = call("add_title", Json::array({"Vol"}));
  EXPECT_EQ(read_text(profile_file("arr")), dump_json(Json{{"name", "arr"}, {"commands", list}}));
}

// The active file damaged behind the program's back: the next save sets it aside, then writes
// the list in use under the name the program knows.
TEST_F(ProfilesApiTest, MirroringSetsAsideAnActiveFileDamagedSinceStartUp) {
  three_profiles("a1");
  make_api();
  write_text(profile_file("a1"), "{");
  Json list = call("add_title", Json::array({"Vol"}));
  // The damaged file cannot give its name any more, so the remembered one is used; normally a save
  // keeps the name found in the file.
  EXPECT_EQ(read_text(profile_file("a1")), dump_json(Json{{"name", "Alpha"}, {"commands", list}}));
  EXPECT_EQ(read_text(dir / "profiles" /
                      file_name_text(set_aside_name("a1.json", local_time(clock.now_s())))),
            "{");
  ASSERT_EQ(api->get_state()["dataNotices"].size(), 1u);
}

// A profile damaged since it was listed: the switch is refused, the file kept aside and the
// profile leaves the list.
TEST_F(ProfilesApiTest, SwitchingToAProfileDamagedSinceStartUpSetsItAside) {
  three_profiles("a1");
  make_api();
  write_text(profile_file("b2"), "[{");
  // The target is read afresh at the switch and not taken from what start-up saw, which is how the
  // damage is noticed here.
  Json r = call("profiles_switch", Json::array({"b2"}));
  EXPECT_EQ(r["ok"], false);
  // Another error than for an unknown id: the profile was listed, but its file could not be
  // loaded. An empty reason again gives the prefix.
  EXPECT_THAT(r["error"].get<std::string>(), StartsWith(profile_unloadable_text("")));
  EXPECT_EQ(api->profiles().active_id(), "a1");
  EXPECT_EQ(ids(api->profiles().list()["profiles"]), (std::vector<std::string>{"a1", "c3"}));
  EXPECT_EQ(read_text(dir / "profiles" /
                      file_name_text(set_aside_name("b2.json", local_time(clock.now_s())))),
            "[{");
}

}  // namespace
}  // namespace quorix::test
