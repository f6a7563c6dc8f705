/*
 * Checks the calls that the page makes by method name, first on a bare table with small handlers,
 * then on the controller's own methods. A call gives back a result with a success flag, a value
 * and an error text, so a handler's exception or an unknown name reaches the caller as a refusal.
 * The sweep with hostile arguments runs on one controller without a reset, which is why the
 * command list is checked after all the calls.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/profile_texts.h"
#include "tests/app/api_fixture.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

class BridgeTest : public ApiFixture {};

TEST(BridgeTableTest, AnswersRefusesAndKeepsOneHandlerPerName) {
  BridgeTable table;
  // An argument is read by position with an optional default: without arguments a(0, "rien") gives
  // "rien" and a(1) gives null.
  table.add("echo", [](const BridgeArgs& a) { return Json::array({a(0, "rien"), a(1)}); });
  table.add("fails",
            [](const BridgeArgs&) -> Json { throw std::runtime_error("Écriture impossible."); });
  // A duplicate name or one with a leading underscore throws when it is added, whereas calling a
  // refused name only gives a failed result.
  EXPECT_THROW(table.add("echo", [](const BridgeArgs&) { return Json(); }), std::logic_error);
  EXPECT_THROW(table.add("_hidden", [](const BridgeArgs&) { return Json(); }), std::logic_error);

  struct Case {
    const char* method;
    Json args;
    bool ok;
    Json value;
    const char* error_part;
  };
  const Case cases[] = {
      {"echo", Json::array({"a", 2}), true, Json::array({"a", 2}), ""},
      {"echo", Json::array(), true, Json::array({"rien", nullptr}), ""},
      // Anything but a list counts as no arguments.
      {"echo", Json::object({{"0", "x"}}), true, Json::array({"rien", nullptr}), ""},
      {"fails", Json::array(), false, nullptr, "Écriture impossible."},
      {"_hidden", Json::array(), false, nullptr, "Méthode inconnue : « _hidden »."},
      {"ech", Json::array(), false, nullptr, "Méthode inconnue : « ech »."},
  };
  for (const Case& c : cases) {
    BridgeResult r = table.call(c.method, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.method;
    EXPECT_EQ(r.value, c.value) << c.method;
    // An empty error_part is found at position 0 of any text, so for the successful cases this
    // line demands nothing.
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.method << ": " << r.error;
  }
  // The refused additions left nothing behind.
  std::vector<std::string> names = table.names();
  // Sorted because the order in which the table gives its names is not part of what is checked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"echo", "fails"}));
}

TEST_F(BridgeTest, UnknownMethodsAreRefusedAndSetWindowIsNotExposed) {
  make_api();
  // Internal names, the empty name and set_window get the same text as a name that does not exist.
  for (const char* name : {"nope", "set_window", "_handle_text", "_press_keys", ""}) {
    BridgeResult r = api->call(name, Json::array());
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.error, unknown_method_text(name));
  }
  for (const auto& name : api->bridge_method_names()) EXPECT_NE(name.front(), '_');
}

TEST_F(BridgeTest, HostileArgumentsNeverCrashAndKeepTheListValid) {
  make_api();
  // NaN and the infinities have no form in JSON, so they test both the number conversions and the
  // later dump.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Json deep = Json::array();
  // Each turn wraps the previous value once more, which gives 200 levels around the innermost
  // empty array.
  for (int i = 0; i < 200; ++i) deep = Json::array({deep});
  const std::vector<Json> argument_lists = {
      Json::array(),
      Json::object({{"a", 1}}),
      Json("texte"),
      nullptr,
      Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}),
      Json::array({1e300, -1e300, nan, inf, -inf, 18446744073709551615ull}),
      Json::array({deep, deep, deep, deep, deep, deep}),
      Json::array({Json::object({{"x", deep}}), Json::array({1, 2}), true, false, "", " "}),
      Json::array({"  0 ", " -1 ", "2.5", "1e3", "up", "down"}),
      Json::array({-1, "phrase", "ctrl+a", "oui", "99", "abc"}),
      Json::array({0, "Phrase É", "CTRL+A", 1, 80, -5}),
      Json::array({std::string(100000, 'a'), std::string("\xFF\xFE", 2), "x", "y", "z", "w"}),
  };
  // The names come from the controller itself, so a newly exposed method is swept without a change
  // here. Each call works on the state left by the calls before it.
  for (const auto& name : api->bridge_method_names()) {
    // These two end the process (after 0.3 s, or after a full reset).
    if (name == "close_application" || name == "reset_application") continue;
    for (const auto& args : argument_lists) {
      BridgeResult r = api->call(name, args);
      // A refusal is fine, but it has to say something.
      if (!r.ok) {
        EXPECT_FALSE(r.error.empty()) << name;
      }
      // Whatever came back can be sent to the page.
      EXPECT_NO_THROW((void)r.value.dump(-1, ' ', true, Json::error_handler_t::replace)) << name;
    }
  }
  // Normalizing must change nothing: whatever the sweep added or edited was already stored in its
  // normal form.
  Json list = api->commands();
  EXPECT_EQ(voice::normalize_commands(list), list);
  for (const auto& item : list) {
    // Titles are not commands, so the phrase and keys checks do not apply to them.
    if (voice::is_title_item(item)) continue;
    EXPECT_TRUE(item["phrase"].is_string());
    EXPECT_TRUE(item["keys"].is_string());
  }
  // The files on disk still read back as the same list.
  EXPECT_EQ(voice::load_commands(dir / "commands.json", diagnostics), list);
}

TEST_F(BridgeTest, MissingArgumentsTakeTheirDefaults) {
  make_api();
  // Only phrase and keys are given. The key name is lower-cased, the phrase keeps its capital, and
  // the rest is filled in: no hold, one press, a delay of 0.1.
  Json list = api->call("add_command", Json::array({"Tir", "Space"})).value;
  EXPECT_EQ(list.back(), (Json{{"type", "command"},
                               {"phrase", "Tir"},
                               {"keys", "space"},
                               {"synonyms", Json::array()},
                               {"hold", false},
                               {"repeat_count", 1},
                               {"repeat_delay", 0.1}}));
  // Without further arguments the new profile starts with no commands.
  Json created = api->call("profiles_create", Json::array({"Vide"})).value;
  EXPECT_EQ(created["commands"], Json::array());
  // The missing id is reported inside the returned value, under "error", and not as an unknown
  // method.
  EXPECT_EQ(api->call("profiles_switch", Json::array()).value["error"], PROFILE_NOT_FOUND_TEXT);
}

}  // namespace
}  // namespace quorix::test
