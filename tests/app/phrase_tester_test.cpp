#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

class PhraseTesterTest : public ApiFixture {
 protected:
  void SetUp() override {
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
    Json answer = api->test_phrase(c.text);
    if (c.expected["ratio"].is_number()) {
      EXPECT_NEAR(answer["ratio"].get<double>(), c.expected["ratio"].get<double>(), 1e-12);
      answer["ratio"] = c.expected["ratio"];
    }
    EXPECT_EQ(answer, c.expected);
  }
}

TEST_F(PhraseTesterTest, HasNoEffect) {
  for (int i = 0; i < 3; ++i) api->test_phrase("missile");
  api->test_phrase("tarsa");
  api->test_phrase("tarsa quelle heure est-il");
  api->join_workers_for_tests();
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_TRUE(window.scripts().empty());
  EXPECT_TRUE(api->ai_history().empty());
  // Neither the cooldown nor the question wait was touched: speech still acts at once.
  api->_handle_text("missile");
  api->join_workers_for_tests();
  EXPECT_FALSE(recorder.events().empty());
  EXPECT_EQ(log_lines().front().first, "  → Action déclenchée : touche(s) 'mouseleft'");
}

TEST_F(PhraseTesterTest, OddArgumentsAreText) {
  EXPECT_EQ(api->test_phrase(Json::array())["route"], "none");
  EXPECT_EQ(api->call("test_phrase", Json::array()).value["route"], "none");
  EXPECT_EQ(api->ai_ask("   "), (Json{{"ok", false}, {"error", "La question est vide."}}));
}

}  // namespace
}  // namespace quorix::test
