/*
 * Checks what the controller answers when a text, a key combination or a new phrase is tried out
 * without being acted on. The fixture writes a small command file and only then builds the
 * controller, so each test starts from the same list. Some calls go straight to the services and
 * some through the bridge, which wraps the answer in a result with its own ok and error. One test
 * finally sends the same text as real speech, to show that the trials before it left nothing
 * behind.
 */
#include <gmock/gmock.h>

#include "app/api_texts.h"
#include "app/dispatch_texts.h"
#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

// The title takes index 0, so the train is entry 1, the shields 2 and the missile 3; a command
// added by a test goes to index 4.
class PhraseTesterTest : public ApiFixture {
 protected:
  void SetUp() override {
    // Must come before make_api(), since the controller reads its list while it starts.
    write_text(dir / "commands.json", R"([
      {"type": "title", "text": "Vol"},
      {"phrase": "train d'atterrissage", "keys": "n", "synonyms": ["sortir le train"]},
      {"phrase": "boucliers avant", "keys": "shift+f1", "hold": true},
      {"phrase": "missile", "keys": "mouseleft", "repeat_count": 3}
    ])");
    make_api();
  }
};

TEST_F(PhraseTesterTest, RoutesAsRecognisedSpeechWould) {
  struct Case {
    const char* text;
    Json expected;
  };
  // Letter case and outer blanks do not count, and a trigger may sit inside a longer sentence with
  // ratio 1.0. The last ratio is twice the shared characters over both lengths: "bouclier avant"
  // has 14, "boucliers avant" 15, and 14 are shared, so 2 * 14 / (14 + 15) = 28/29.
  const Case cases[] = {
      {"  Sortir le TRAIN maintenant",
       {{"route", "command"},
        {"index", 1},
        {"phrase", "train d'atterrissage"},
        {"keys", "n"},
        {"trigger", "sortir le train"},
        {"ratio", 1.0}}},
      // The longest trigger contained wins.
      {"train d'atterrissage",
       {{"route", "command"},
        {"index", 1},
        {"phrase", "train d'atterrissage"},
        {"keys", "n"},
        {"trigger", "train d'atterrissage"},
        {"ratio", 1.0}}},
      {"bonjour",
       {{"route", "none"},
        {"index", nullptr},
        {"phrase", nullptr},
        {"keys", nullptr},
        {"trigger", nullptr},
        {"ratio", nullptr}}},
      {"Tarsa",
       {{"route", "wake_word"},
        {"index", nullptr},
        {"phrase", nullptr},
        {"keys", nullptr},
        {"trigger", nullptr},
        {"ratio", nullptr}}},
      {"tarsa quelle heure est-il",
       {{"route", "question"},
        {"index", nullptr},
        {"phrase", "quelle heure est-il"},
        {"keys", nullptr},
        {"trigger", nullptr},
        {"ratio", nullptr}}},
      // After the wake word, a close phrase is the command, with its similarity.
      {"tarsa bouclier avant",
       {{"route", "assistant_command"},
        {"index", 2},
        {"phrase", "boucliers avant"},
        {"keys", "shift+f1"},
        {"trigger", "boucliers avant"},
        {"ratio", 28.0 / 29.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Json answer = api->dispatch().test_phrase(c.text);
    Json expected = c.expected;
    // These two lists are part of each answer, empty ones included, so they are added here once
    // instead of in each case.
    expected["unknownKeys"] = Json::array();
    expected["shadowed"] = Json::array();
    // The ratio is compared with a tolerance, then replaced by the expected one, so that the
    // comparison of the whole object does not hang on the last bit of a double. A null ratio skips
    // this and must match exactly.
    if (c.expected["ratio"].is_number()) {
      EXPECT_NEAR(answer["ratio"].get<double>(), c.expected["ratio"].get<double>(), 1e-12);
      answer["ratio"] = c.expected["ratio"];
    }
    EXPECT_EQ(answer, expected);
  }
}

// A command whose keys the input facility does not know, and one that a phrase of an earlier
// command hides: the tester says so instead of reporting them as bound.
TEST_F(PhraseTesterTest, TellsUnknownKeysAndTheCommandsATriggerHides) {
  // The two commands land at 4 and 5. "ctrl" is a known key, so just the other two parts come back
  // as unknown, in the order they were written.
  api->command_list().add_command({.phrase = "radar", .keys = "ctrl+bidule+é"});
  api->command_list().add_command({.phrase = "Sortir le train", .keys = "g"});
  // The command's own phrase in another letter case: it must not be reported as hidden by itself.
  api->command_list().add_synonym(4, "Radar");
  Json radar = api->dispatch().test_phrase("radar");
  EXPECT_EQ(radar["index"], 4);
  EXPECT_EQ(radar["unknownKeys"], Json::array({"bidule", "é"}));
  EXPECT_EQ(radar["shadowed"], Json::array());
  Json train = api->dispatch().test_phrase("sortir le train");
  // Entry 1 has this text as a synonym and stands before entry 5, so it wins and entry 5 is listed
  // as shadowed.
  EXPECT_EQ(train["index"], 1);
  EXPECT_EQ(train["shadowed"], Json::parse(R"([{"index": 5, "phrase": "Sortir le train"}])"));
}

TEST_F(PhraseTesterTest, KeyChecksThroughTheBridge) {
  // The first plus separates and the second is the key itself, which becomes "numplus"; the note
  // tells of that change while ok stays true.
  Json plus = api->call("check_keys", Json::array({"Ctrl++"})).value;
  EXPECT_EQ(plus["ok"], true);
  EXPECT_EQ(plus["keys"], "ctrl+numplus");
  EXPECT_EQ(plus["notes"].size(), 1u);
  EXPECT_EQ(plus["message"], nullptr);
  Json bad = api->call("check_keys", Json::array({"ctrl+bidule"})).value;
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["unknown"][0]["name"], "bidule");
  EXPECT_EQ(bad["unknown"][0]["nearest"].size(), 3u);
  EXPECT_THAT(bad["message"].get<std::string>(),
              ::testing::StartsWith("Touche inconnue : « bidule ». Les plus proches : "));
  // A joystick button is never typed; a use no page asks for rejects the call.
  EXPECT_EQ(api->check_keys(R"(joy:{"button": 2})", "hotkey")["ok"], true);
  // The second argument is the use, not another key. A wrong use fails the bridge call itself,
  // whereas an unknown key is a normal answer whose ok is false.
  const BridgeResult odd = api->call("check_keys", Json::array({"a", "page up"}));
  EXPECT_FALSE(odd.ok);
  EXPECT_EQ(odd.error, UNKNOWN_KEY_USE_TEXT);
  EXPECT_EQ(api->check_keys("ctrl+page up", "hotkey")["keys"], "ctrl+pageup");
  // "page up" is offered for commands and not for hotkeys, although the check above accepts it for
  // a hotkey and rewrites it as "pageup".
  Json names = api->key_names();
  EXPECT_TRUE(std::find(names["command"].begin(), names["command"].end(), "page up") !=
              names["command"].end());
  EXPECT_TRUE(std::find(names["hotkey"].begin(), names["hotkey"].end(), "page up") ==
              names["hotkey"].end());
}

TEST_F(PhraseTesterTest, PhraseChecksNameTheCommandThatWins) {
  // A new command goes last: an equal phrase above it wins.
  Json added = api->check_phrase("  Train d atterrissage ");
  // The text comes back trimmed but otherwise as typed. The comparison ignores letter case and
  // takes the apostrophe for a blank, which is why it meets entry 1; the message counts from 1 and
  // says 2.
  EXPECT_EQ(added["text"], "Train d atterrissage");
  EXPECT_EQ(added["empty"], false);
  EXPECT_EQ(added["conflicts"],
            Json::parse(R"([{"index": 1, "phrase": "train d'atterrissage", "earlier": true}])"));
  EXPECT_EQ(added["message"],
            shared_phrase_text("Train d atterrissage", "train d'atterrissage", 2, true));
  // The same text as a synonym of the first command, which comes before: this one wins.
  Json earlier = api->call("check_phrase", Json::array({"missile", 1, 0})).value;
  // Entry 3 comes after entry 1, so it is not the earlier one, and the message gives its position
  // as 3 + 1 = 4.
  EXPECT_EQ(earlier["conflicts"][0]["earlier"], false);
  EXPECT_EQ(earlier["message"], shared_phrase_text("missile", "missile", 4, false));
  // Its own phrase is no conflict; blank text is empty.
  EXPECT_EQ(api->check_phrase("missile", 3)["conflicts"], Json::array());
  EXPECT_EQ(api->check_phrase("   ")["empty"], true);

  api->command_list().add_command({.phrase = "Missile", .keys = "m"});
  EXPECT_EQ(api->command_conflicts(),
            Json::parse(R"([{"index": 4, "by": 3, "trigger": "missile"}])"));
}

TEST_F(PhraseTesterTest, HasNoEffect) {
  for (int i = 0; i < 3; ++i) api->dispatch().test_phrase("missile");
  api->dispatch().test_phrase("tarsa");
  api->dispatch().test_phrase("tarsa quelle heure est-il");
  // Wait for the workers first: an empty recorder would otherwise prove nothing, as an effect
  // could still be on its way.
  api->join_workers_for_tests();
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_TRUE(window.scripts().empty());
  EXPECT_TRUE(api->assistant().history().empty());
  // Neither the cooldown nor the question wait was touched: speech still acts at once.
  api->dispatch().handle_text("missile");
  api->join_workers_for_tests();
  EXPECT_FALSE(recorder.events().empty());
  // The first line logged is the one for the spoken text, so the trials logged none.
  EXPECT_EQ(log_lines().front().first, "Reconnu : « missile » → missile [MOUSELEFT] (100 %)");
}

// A value that is no text, or no argument at all, gets the ordinary "none" answer instead of a
// rejected call.
TEST_F(PhraseTesterTest, OddArgumentsAreText) {
  EXPECT_EQ(api->dispatch().test_phrase(Json::array())["route"], "none");
  EXPECT_EQ(api->call("test_phrase", Json::array()).value["route"], "none");
  EXPECT_EQ(api->dispatch().ai_ask("   "), (Json{{"ok", false}, {"error", QUESTION_EMPTY_TEXT}}));
}

}  // namespace
}  // namespace quorix::test
