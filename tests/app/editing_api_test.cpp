// The nine edits of the command list through the controller's bridge: the list they answer,
// the saves they make (working file and active profile), and odd page arguments.
#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include "support/json_file.h"
#include "tests/app/api_fixture.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

// 0 title "Vol", 1 "Train" (one synonym), 2 "Scanner" (two), 3 title "Armes", 4 "Tir" (none).
const Json BASE = voice::normalize_commands(Json::parse(R"([
  {"type": "title", "text": "Vol"},
  {"phrase": "Train", "keys": "n", "synonyms": ["train d"]},
  {"phrase": "Scanner", "keys": "v", "synonyms": ["scan", "radar"], "hold": true,
   "repeat_count": 3, "repeat_delay": 0.5},
  {"type": "title", "text": "Armes"},
  {"phrase": "Tir", "keys": "mouseleft"}])"));

// Builds the item that an add should append. Phrase and keys go in as given, so a caller passes
// them already trimmed and in lower case. The default count 1 and delay 0.1 are what add_command
// falls back to when those arguments are absent, null or unreadable.
Json new_command(const char* phrase, const char* keys, bool hold = false, int count = 1,
                 double delay = 0.1) {
  return Json{{"type", "command"},         {"phrase", phrase}, {"keys", keys},
              {"synonyms", Json::array()}, {"hold", hold},     {"repeat_count", count},
              {"repeat_delay", delay}};
}

void swap_items(Json& l, std::size_t a, std::size_t b) {
  std::swap(l[a], l[b]);
}

// One bridge call and its expected effect on a copy of BASE. A null change means refused, with no
// file written; an empty lambda means accepted and saved although the list stays equal. The two
// lead to different file checks in run().
struct EditCase {
  const char* method;
  // Positional, as the page sends them; a shorter array stands for trailing arguments left out.
  Json args;
  std::function<void(Json&)> change;  // null: the list stays as it was
};

// Each start() puts the folder and the controller back to BASE, so cases are independent of their
// order. An edit is then checked in three places: the answer, the list in memory and the two
// files.
class EditingApiTest : public ApiFixture {
 protected:
  // Holds the bare array of items, whereas the profile file wraps the same array with the
  // profile's name.
  fs::path commands_file() const { return dir / "commands.json"; }
  fs::path profile_file() const { return dir / "profiles" / "p1.json"; }
  // Same content as a saved profile but without the layout of dump_json, so a rewrite shows in the
  // bytes even when the list is equal.
  static std::string compact_profile(const Json& list) {
    return Json{{"name", "Édition"}, {"commands", list}}.dump();
  }

  // A fresh folder state: the active profile "p1" named "Édition" holds BASE.
  void start() {
    // The folder is reused by every case of a test, so a profile left by an earlier case has to go
    // before the controller is built.
    fs::remove_all(dir / "profiles");
    write_text(profile_file(), dump_json(Json{{"name", "Édition"}, {"commands", BASE}}));
    write_text(dir / "profiles_config.json", R"({"active": "p1"})");
    make_api();
    // A failed ASSERT leaves only this helper, not the calling test. From here on the controller
    // has its list in memory, which is why the files can be replaced below without changing what
    // the edits work on.
    ASSERT_EQ(api->commands(), BASE);
    // Compact copies: any save rewrites them in the files' own format.
    write_text(commands_file(), BASE.dump());
    write_text(profile_file(), compact_profile(BASE));
  }

  // A call that is not ok ends the whole table, while a wrong list or file only marks its case as
  // failed and lets the next one run.
  void run(const std::vector<EditCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + c.args.dump());
      start();
      Json expected = BASE;
      if (c.change) c.change(expected);
      BridgeResult r = api->call(c.method, c.args);
      // Refused edits pass here too: they answer ok with the unchanged list, not an error.
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.value, expected);
      EXPECT_EQ(api->commands(), expected);
      if (c.change) {
        // Compared as text, so number types count as well: a delay of 0.0 must not be written as
        // 0.
        EXPECT_EQ(read_text(commands_file()), dump_json(expected));
        EXPECT_EQ(read_text(profile_file()),
                  dump_json(Json{{"name", "Édition"}, {"commands", expected}}));
      } else {
        // The compact text is still there, which proves that a refused edit does not even rewrite
        // the same list.
        EXPECT_EQ(read_text(commands_file()), BASE.dump());
        EXPECT_EQ(read_text(profile_file()), compact_profile(BASE));
      }
      EXPECT_TRUE(window.scripts().empty());  // edits never log
    }
  }
};

// Count is held to 1..50 and delay to 0..10: 0 and -1 give 1 and 0.0, 999 and 12 give 50 and 10.0.
// Fractions of a count are cut (2.9 gives 2), and numeric text is read, but "1e1" is no whole
// number and falls back to 1. Hold follows truthiness, so the non-empty text "false" counts as
// true. A blank or missing phrase or keys refuses the whole command.
TEST_F(EditingApiTest, AddCommandAndAddTitle) {
  run({
      {"add_command", Json::array({"  Bouclier ", " SHIFT+A "}),
       [](Json& l) { l.push_back(new_command("Bouclier", "shift+a")); }},
      {"add_command", Json::array({"P", "k", true, 0, -1}),
       [](Json& l) { l.push_back(new_command("P", "k", true, 1, 0.0)); }},
      {"add_command", Json::array({"P", "k", 1, 999, 12}),
       [](Json& l) { l.push_back(new_command("P", "k", true, 50, 10.0)); }},
      {"add_command", Json::array({"P", "k", "", "abc", "abc"}),
       [](Json& l) { l.push_back(new_command("P", "k", false, 1, 0.1)); }},
      {"add_command", Json::array({"P", "k", "false", 2.9, "0.25"}),
       [](Json& l) { l.push_back(new_command("P", "k", true, 2, 0.25)); }},
      {"add_command", Json::array({"P", "k", nullptr, " 3 ", nullptr}),
       [](Json& l) { l.push_back(new_command("P", "k", false, 3, 0.1)); }},
      {"add_command", Json::array({"Éjection", "CTRL+É", 0, "1e1", "1e-1"}),
       [](Json& l) { l.push_back(new_command("Éjection", "ctrl+é", false, 1, 0.1)); }},
      {"add_command", Json::array({"", "k", true, 5}), nullptr},
      {"add_command", Json::array({" \t ", "k"}), nullptr},
      {"add_command", Json::array({"P", "  "}), nullptr},
      {"add_command", Json::array({nullptr, "k"}), nullptr},
      {"add_command", Json::array({"P"}), nullptr},
      {"add_command", Json::array(), nullptr},
      {"add_title", Json::array({"  Navigation "}),
       [](Json& l) {
         l.push_back(Json{{"type", "title"}, {"text", "Navigation"}});
       }},
      {"add_title", Json::array({"   "}), nullptr},
      {"add_title", Json::array({nullptr}), nullptr},
      {"add_title", Json::array(), nullptr},
  });
}

// A title index may be negative and counts from the end: -2 of 5 items is 3, while -6 gives -1 and
// is refused. Numbers are cut (0.9 is 0) and padded whole-number text is read, but "0.0" is not.
// move_item reads its index the same way except that it refuses negatives, and its direction must
// be exactly "up" or "down".
TEST_F(EditingApiTest, EditTitleAndMoveItem) {
  // Moving swaps two neighbours, whatever their types: a title leaves its commands behind, and
  // nothing wraps around at either end of the list.
  run({
      {"edit_title", Json::array({0, " Décollage "}), [](Json& l) { l[0]["text"] = "Décollage"; }},
      {"edit_title", Json::array({-2, "X"}), [](Json& l) { l[3]["text"] = "X"; }},
      {"edit_title", Json::array({" 3 ", "X"}), [](Json& l) { l[3]["text"] = "X"; }},
      {"edit_title", Json::array({0.9, "X"}), [](Json& l) { l[0]["text"] = "X"; }},
      {"edit_title", Json::array({1, "X"}), nullptr},  // a command item
      {"edit_title", Json::array({0, "  "}), nullptr},
      {"edit_title", Json::array({5, "X"}), nullptr},
      {"edit_title", Json::array({-6, "X"}), nullptr},
      {"edit_title", Json::array({"0.0", "X"}), nullptr},
      {"edit_title", Json::array({nullptr, "X"}), nullptr},
      {"move_item", Json::array({1, "up"}), [](Json& l) { swap_items(l, 0, 1); }},
      {"move_item", Json::array({3, "down"}), [](Json& l) { swap_items(l, 3, 4); }},  // alone
      {"move_item", Json::array({" 2 ", "down"}), [](Json& l) { swap_items(l, 2, 3); }},
      {"move_item", Json::array({2.7, "up"}), [](Json& l) { swap_items(l, 1, 2); }},
      {"move_item", Json::array({0, "up"}), nullptr},
      {"move_item", Json::array({4, "down"}), nullptr},
      {"move_item", Json::array({1, "UP"}), nullptr},
      {"move_item", Json::array({1, " up"}), nullptr},
      {"move_item", Json::array({-1, "up"}), nullptr},
      {"move_item", Json::array({5, "up"}), nullptr},
      {"move_item", Json::array({1, "left"}), nullptr},
      {"move_item", Json::array({1, nullptr}), nullptr},
      {"move_item", Json::array({1}), nullptr},
  });
}

// Synonyms are stored trimmed and in lower case. Adding one that the command already has is
// refused, whereas editing may create a duplicate. The synonym index also counts from the end:
// with two synonyms -1 is 1, and -3 gives -1, out of range.
TEST_F(EditingApiTest, AddEditAndDeleteSynonyms) {
  run({
      {"add_synonym", Json::array({1, "  Atterrissage "}),
       [](Json& l) { l[1]["synonyms"].push_back("atterrissage"); }},
      {"add_synonym", Json::array({-1, "feu"}), [](Json& l) { l[4]["synonyms"].push_back("feu"); }},
      {"add_synonym", Json::array({2, " SCAN "}), nullptr},  // already there, up to case and blanks
      {"add_synonym", Json::array({0, "x"}), nullptr},       // a title item
      {"add_synonym", Json::array({2, ""}), nullptr},
      {"add_synonym", Json::array({9, "x"}), nullptr},
      {"edit_synonym", Json::array({2, 1, " RADAR2 "}),
       [](Json& l) { l[2]["synonyms"][1] = "radar2"; }},
      {"edit_synonym", Json::array({2, -1, "z"}), [](Json& l) { l[2]["synonyms"][1] = "z"; }},
      {"edit_synonym", Json::array({"2", "0", "radar"}),  // may repeat another synonym
       [](Json& l) { l[2]["synonyms"][0] = "radar"; }},
      {"edit_synonym", Json::array({0, 0, "x"}), nullptr},
      {"edit_synonym", Json::array({2, 2, "x"}), nullptr},
      {"edit_synonym", Json::array({2, -3, "x"}), nullptr},
      {"edit_synonym", Json::array({2, 0, "  "}), nullptr},
      {"edit_synonym", Json::array({4, 0, "x"}), nullptr},
      {"delete_synonym", Json::array({2, 0}),
       [](Json& l) { l[2]["synonyms"] = Json::array({"radar"}); }},
      {"delete_synonym", Json::array({2, -1}),
       [](Json& l) { l[2]["synonyms"] = Json::array({"scan"}); }},
      {"delete_synonym", Json::array({0, 0}), nullptr},
      {"delete_synonym", Json::array({2, 2}), nullptr},
      {"delete_synonym", Json::array({2, "a"}), nullptr},
      {"delete_synonym", Json::array({9, 0}), nullptr},
      {"delete_synonym", Json::array({2}), nullptr},
  });
}

// Here an absent, null or unreadable option keeps the item's present value, unlike add_command,
// which falls back to defaults: "abc" leaves the count at 3. Readable values are still bounded, so
// 80 gives 50 and -3 gives 0.0. Blank phrase or keys refuse the edit as a whole, valid options
// included.
TEST_F(EditingApiTest, EditCommandAndDeleteCommand) {
  run({
      {"edit_command", Json::array({2, " Radar ", " V "}),
       [](Json& l) {
         l[2]["phrase"] = "Radar";
         // " V " is trimmed and lowered to the value BASE already has, so only the phrase differs
         // in the end.
         l[2]["keys"] = "v";
       }},
      {"edit_command", Json::array({2, "Scanner", "v", false, "abc", nullptr}),
       [](Json& l) { l[2]["hold"] = false; }},
      {"edit_command", Json::array({2, "Scanner", "v", nullptr, "7", "0.25"}),
       [](Json& l) {
         // The null before these two leaves hold at true.
         l[2]["repeat_count"] = 7;
         l[2]["repeat_delay"] = 0.25;
       }},
      {"edit_command", Json::array({2, "Scanner", "v", 0, 80, -3}),
       [](Json& l) {
         l[2]["hold"] = false;
         l[2]["repeat_count"] = 50;
         l[2]["repeat_delay"] = 0.0;
       }},
      {"edit_command", Json::array({2, "Scanner", "v", nullptr, nullptr, "abc"}),
       [](Json&) {}},  // saved, nothing else changes
      {"edit_command", Json::array({-1, "Feu", "MouseLeft", true}),
       [](Json& l) {
         // Keys need no line here: "MouseLeft" is lowered to "mouseleft", which this item already
         // has.
         l[4]["phrase"] = "Feu";
         l[4]["hold"] = true;
       }},
      {"edit_command", Json::array({2, "", "v", false, 9, 1}), nullptr},
      {"edit_command", Json::array({2, "Scanner", " ", false}), nullptr},
      {"edit_command", Json::array({0, "S", "v"}), nullptr},  // a title item
      {"edit_command", Json::array({5, "S", "v"}), nullptr},
      {"edit_command", Json::array({2}), nullptr},
      {"delete_command", Json::array({-1}), [](Json& l) { l.erase(4); }},
      {"delete_command", Json::array({0}), [](Json& l) { l.erase(0); }},  // a title
      {"delete_command", Json::array({"1"}), [](Json& l) { l.erase(1); }},
      {"delete_command", Json::array({-5}), [](Json& l) { l.erase(0); }},
      {"delete_command", Json::array({99}), nullptr},
      {"delete_command", Json::array({-6}), nullptr},
      {"delete_command", Json::array({"x"}), nullptr},
      {"delete_command", Json::array(), nullptr},
  });
}

TEST_F(EditingApiTest, EditsChainOnTheListAsLastEditedAndLeaveOtherProfilesAlone) {
  start();
  // Written in a layout of its own, so that a save reaching the wrong profile would show in its
  // text.
  write_text(dir / "profiles" / "p2.json", R"({"name": "Autre", "commands": []})");
  api->command_list().add_title({"A"});
  // "A" was appended at 5; moving it up puts it at 4 and pushes "Tir" to 5.
  api->command_list().move_item(5, settings::MoveDirection::up);
  Json list = api->command_list().add_synonym(4, "A");  // the moved title
  EXPECT_EQ(list[4], (Json{{"type", "title"}, {"text", "A"}}));
  // Index 5 finds "Tir" only if this edit works on the list left by the move.
  list = api->command_list().add_synonym(5, "feu");
  EXPECT_EQ(list[5]["synonyms"], Json::array({"feu"}));
  EXPECT_EQ(read_text(profile_file()), dump_json(Json{{"name", "Édition"}, {"commands", list}}));
  EXPECT_EQ(read_text(dir / "profiles" / "p2.json"), R"({"name": "Autre", "commands": []})");
}

TEST_F(EditingApiTest, AFailedSaveFailsTheCallButKeepsTheChangeInMemory) {
  start();
  // The disk refuses the working file's new bytes: the save fails before its rename.
  file_sync.refuse_files(
      [](const fs::path& file) { return file.filename().string().starts_with("commands.json."); });
  // The refused prefix ends in a dot, so it matches a longer name beside the working file and not
  // "commands.json" itself.
  BridgeResult r = api->call("add_title", Json::array({"Vol 2"}));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  // The change is not rolled back: memory is now ahead of the working file, which keeps its former
  // bytes.
  EXPECT_EQ(api->commands().back(), (Json{{"type", "title"}, {"text", "Vol 2"}}));
  EXPECT_EQ(read_text(commands_file()), BASE.dump());
}

// ---- Odd page arguments ----

// Every command item still has its fields with their types and bounds.
void expect_valid_list(const Json& list) {
  ASSERT_TRUE(list.is_array());
  for (const auto& item : list) {
    // Fatal, because reading a field of a value that is not an object would throw below.
    ASSERT_TRUE(item.is_object()) << item.dump();
    if (item["type"] == "title") {
      EXPECT_EQ(item.size(), 2u) << item.dump();
      EXPECT_TRUE(item["text"].is_string()) << item.dump();
      continue;
    }
    EXPECT_EQ(item["type"], "command");
    EXPECT_TRUE(item["phrase"].is_string()) << item.dump();
    EXPECT_TRUE(item["keys"].is_string()) << item.dump();
    EXPECT_TRUE(item["hold"].is_boolean()) << item.dump();
    // Fatal as well: get() would throw on text or null instead of reporting a failure.
    ASSERT_TRUE(item["repeat_count"].is_number_integer()) << item.dump();
    EXPECT_GE(item["repeat_count"].get<std::int64_t>(), 1);
    EXPECT_LE(item["repeat_count"].get<std::int64_t>(), 50);
    // A whole delay must still be a float, so that it is written as 2.0 and not 2.
    ASSERT_TRUE(item["repeat_delay"].is_number_float()) << item.dump();
    double d = item["repeat_delay"].get<double>();
    // -0.0 >= 0.0 is true, hence the separate look at the sign bit; NaN already fails both
    // comparisons.
    EXPECT_TRUE(d >= 0.0 && d <= 10.0 && !std::signbit(d)) << item.dump();
    for (const auto& s : item["synonyms"]) EXPECT_TRUE(s.is_string()) << item.dump();
  }
}

// Replaces one argument at a time and keeps the others valid, so each conversion is reached on its
// own. For add_command that makes 5 positions times 20 values, 100 calls.
TEST_F(EditingApiTest, OddArgumentsAreConvertedOrRefusedNeverFatal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Json> odd = {
      nullptr,
      true,
      false,
      1e300,
      -1e300,
      nan,
      inf,
      -inf,
      -0.0,
      std::numeric_limits<std::uint64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
      "",
      "   ",
      "9999999999999999999999999",
      "nan",
      std::string(5000, 'x'),
      Json::array(),
      Json::array({Json::array({1, Json::array({2})}), "up"}),
      Json::object(),
      Json::object({{"index", 1}, {"nested", Json::object({{"a", Json::array()}})}}),
  };
  struct Method {
    const char* name;
    Json valid;  // arguments that would work; each one in turn is replaced
  } methods[] = {
      {"add_command", Json::array({"P", "k", true, 2, 0.5})},
      {"add_title", Json::array({"T"})},
      {"edit_title", Json::array({0, "T"})},
      {"move_item", Json::array({1, "down"})},
      {"add_synonym", Json::array({1, "s"})},
      {"edit_command", Json::array({1, "P", "k", true, 2, 0.5})},
      {"edit_synonym", Json::array({1, 0, "s"})},
      {"delete_command", Json::array({1})},
      {"delete_synonym", Json::array({1, 0})},
      {"profiles_switch", Json::array({"p2"})},
      {"profiles_create", Json::array({"Nouveau", true})},
      {"profiles_rename", Json::array({"p2", "Renommé"})},
      {"profiles_delete", Json::array({"p2"})},
      {"profiles_list", Json::array()},
  };
  for (const auto& m : methods) {
    for (std::size_t pos = 0; pos < m.valid.size(); ++pos) {
      for (const auto& value : odd) {
        Json args = m.valid;
        args[pos] = value;
        // Cut to 200 bytes because of the 5000-character text. NaN and the infinities appear as
        // null here, since JSON has no form for them.
        SCOPED_TRACE(std::string(m.name) + " " + args.dump().substr(0, 200));
        // Needed for every single call: a previous one may have switched, renamed or deleted a
        // profile, or removed the item that the valid arguments point to.
        start();
        write_text(dir / "profiles" / "p2.json", R"({"name": "Deux", "commands": []})");
        BridgeResult r = api->call(m.name, args);
        // An odd value is never a bridge error. Edits answer with the list, and profile calls
        // report a refusal inside their object through "ok" and "error".
        ASSERT_TRUE(r.ok) << r.error;
        if (std::string_view(m.name).starts_with("profiles_")) {
          ASSERT_TRUE(r.value.is_object());
          // contains() comes first because an answer need not have "ok", and [] on a non-const
          // object would insert it.
          if (r.value.contains("ok") && r.value["ok"] == false) {
            EXPECT_TRUE(r.value["error"].is_string());
          }
        } else {
          expect_valid_list(r.value);
          // Also catches a stored NaN, which is not equal to itself.
          EXPECT_EQ(r.value, api->commands());
        }
        expect_valid_list(api->commands());
        // Whatever happened, what is on disk reads back as what is in memory.
        std::ostringstream err;
        // Loading normalises, so the list in memory goes through the same step before the
        // comparison; the empty err shows that the loader had nothing to complain about.
        EXPECT_EQ(voice::load_commands(commands_file(), err),
                  voice::normalize_commands(api->commands()));
        EXPECT_EQ(err.str(), "");
      }
    }
  }
}

// A number is turned into its shortest text, 7.5 into "7.5", and is not refused as a blank would
// be. The -1 below picks the command just added.
TEST_F(EditingApiTest, NumbersGivenForTextsBecomeTheirText) {
  start();
  Json list = api->call("add_command", Json::array({42, 7.5})).value;
  EXPECT_EQ(list.back(), new_command("42", "7.5"));
  list = api->call("add_synonym", Json::array({-1, 12})).value;
  EXPECT_EQ(list.back()["synonyms"], Json::array({"12"}));
  EXPECT_EQ(api->call("profiles_create", Json::array({2024})).value["name"], "2024");
}

// ---- Threads ----

// The listen thread matches and reads the list while the page edits it and the hotkey switches
// profiles: every list it sees is one that was written whole.
TEST_F(EditingApiTest, ReadersSeeWholeListsWhileEditsAndSwitchesRun) {
  start();  // p1: BASE, 5 items
  // Both profiles hold a "scanner" command, so the reader's sentence must match whichever one is
  // active. Their keys, "v" and "x", are both one character long, which the reader relies on.
  write_text(dir / "profiles" / "p2.json",
             dump_json(Json{{"name", "Deux"},
                            {"commands", voice::normalize_commands(Json::parse(
                                             R"([{"phrase": "scanner", "keys": "x"}])"))}}));
  make_api();  // the profiles are listed at start-up
  // 5 and 6 are p1 without and with the extra title, 1 and 2 the same for p2; another length would
  // be a half-made list.
  const std::set<std::size_t> lengths = {1, 2, 5, 6};
  std::atomic<bool> done{false};
  // Lets the wait at the end stop if the reader gives up before its first full pass; otherwise
  // that loop would spin forever.
  std::atomic<bool> reader_ended{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      // This match and the list below come from two separate reads with a possible switch in
      // between, so the index is compared with the longest length, 6, and not with list.size().
      auto match = api->commands_snapshot()->matcher.find_strict("active le scanner");
      Json list = api->commands();
      EXPECT_TRUE(lengths.count(list.size())) << list.size();
      if (match) {
        EXPECT_LT(*match, 6u);
      }
      // One snapshot: its matcher and its items belong together.
      auto snapshot = api->commands_snapshot();
      auto in_snapshot = snapshot->matcher.find_strict("active le scanner");
      // Must leave the loop: the lines below dereference the match and index the items with it.
      if (!in_snapshot || *in_snapshot >= snapshot->items.size()) {
        ADD_FAILURE() << "no match in a list of " << snapshot->items.size();
        break;
      }
      // A matcher paired with another list's items could point to a title or to "mouseleft", nine
      // characters long.
      EXPECT_EQ(snapshot->items[*in_snapshot]["keys"].get<std::string>().size(), 1u);
      expect_valid_list(snapshot->items);
      // Counted only after all the checks, so one read means one complete pass.
      reads.fetch_add(1);
    }
    reader_ended = true;
  });
  // The tray thread's kind of caller: listings and renames, which never change the list.
  std::thread tray([&] {
    for (int i = 0; i < 40; ++i) {
      api->profiles().rename("p2", "Deux " + std::to_string(i));
      api->profiles().list();
    }
  });
  // This thread alone changes the lists, so -1 removes the very title just added, and each switch
  // leaves a profile at its own length. The rounds mix both ways of switching: 0 cycles, 1 goes to
  // p1, 2 to p2, 3 cycles again.
  for (int i = 0; i < 40; ++i) {
    api->command_list().add_title({"T"});    // 5 -> 6, or 1 -> 2
    api->command_list().delete_command(-1);  // back
    if (i % 3 == 0)
      api->profiles().cycle();
    else
      api->profiles().switch_to(i % 2 ? "p1" : "p2");
  }
  tray.join();
  while (reads.load() == 0 && !reader_ended.load()) std::this_thread::yield();
  done = true;
  // Joined before the locals it captured by reference go out of scope.
  reader.join();
  EXPECT_GT(reads.load(), 0);
  // The two profiles still hold their own lists.
  api->profiles().switch_to("p1");
  // Full equality shows that no "T" stayed behind and that no item of p2 slipped in.
  EXPECT_EQ(api->commands(), BASE);
  api->profiles().switch_to("p2");
  EXPECT_EQ(api->commands().size(), 1u);
}

}  // namespace
}  // namespace quorix::test
