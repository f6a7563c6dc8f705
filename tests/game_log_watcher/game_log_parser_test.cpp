/*
 * Checks which events and zone states the parser gives for lines of the game log. Small builders
 * make the input lines and the expected events; Recorder collects what a parser sends, and parse()
 * runs a list of lines through one fresh parser. State carries over between lines, such as an open
 * notification, the last route and its obstruction label, so the order of lines in a case matters.
 * The last test runs the parser beside PlainParser, a slow step-by-step model, on damaged random
 * lines. A change of the parser's rules therefore needs the same change in PlainParser.
 */
#include "game_log_watcher/game_log_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game_log_watcher/game_log_patterns.h"
#include "game_log_watcher/place_names.h"
#include "support/text.h"

namespace quorix {
namespace {

// The blank after the stamp matters: the parser takes off the stamp alone, so a stamped
// continuation line begins with that blank.
constexpr const char* TS = "<2024-05-01T12:00:00.000Z> ";

// `rest` brings its own closing quote and number: "Hello\" [1]" is a whole notification, while
// "Hello" leaves one open for the lines that follow.
std::string notification(const std::string& rest) {
  return std::string(TS) + "[Notice] <SHUDEvent_OnNotification> Added notification \"" + rest +
         "\n";
}
std::string route(const std::string& destination) {
  return std::string(TS) + "[Notice] <Quantum Navigation> Successfully calculated route to " +
         destination + " fuel estimate 12.5 [Team_Vehicle][QT]\n";
}
std::string target(const std::string& destination) {
  return std::string(TS) +
         "<Player Selected Quantum Target> OnPlayerSelectedQuantumTarget|Player has selected "
         "point " +
         destination + " as their destination [Team_Vehicle]\n";
}
std::string obstruction(const std::string& label) {
  return std::string(TS) + "<Route Planner> routing from Port Olisar to " + label +
         " Obstructing Entity: Yela [QT]\n";
}
std::string arrival() {
  return std::string(TS) + "[Notice] <Quantum Drive Arrived - Arrived at Final Destination>\n";
}
std::string plain(const std::string& text) {
  return std::string(TS) + text + "\n";
}

Json hud(const std::string& text) {
  return Json{{"type", "hud_notification"}, {"text", text}};
}
// A null label is expected as a null field, not as a missing one.
Json route_set(const std::string& destination, const Json& label = nullptr) {
  return Json{{"type", "route_set"}, {"destination", destination}, {"obstruction_label", label}};
}
Json zone_change(const Json& zone, const Json& label = nullptr) {
  return Json{{"type", "zone_change"}, {"zone", zone}, {"obstruction_label", label}};
}
Json nickname(const std::string& name) {
  return Json{{"type", "nickname_detected"}, {"nickname", name}};
}

// Both callbacks hold `this`, so a Recorder must outlive the parsers it makes and stay where it
// is. Events are taken by value, which gives the recorder its own object rather than the one the
// parser lends.
struct Recorder {
  std::vector<Json> events;
  std::vector<Json> state_updates;
  GameLogParser make(std::optional<std::string> player = std::nullopt, bool departures = false) {
    return GameLogParser([this](Json e) { events.push_back(std::move(e)); },
                         [this](const Json& f) { state_updates.push_back(f); }, std::move(player),
                         departures);
  }
};

// Returns the events alone; the state updates end with the local recorder.
std::vector<Json> parse(const std::vector<std::string>& lines,
                        std::optional<std::string> player = std::nullopt) {
  Recorder recorder;
  GameLogParser parser = recorder.make(std::move(player));
  for (const auto& line : lines) parser._process_line(line);
  return recorder.events;
}

struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<Json> expected;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Json(parse(c.lines)), Json(c.expected)) << c.name;
  }
}

TEST(GameLogParser, Notifications) {
  // At most seven lines may follow the start. Six open ones and a closing one just fit; with seven
  // open ones the text is dropped, and the route after them is read as an ordinary line.
  std::vector<std::string> six_open(6, plain("still open"));
  std::vector<std::string> closes_on_seventh = {notification("Start")};
  closes_on_seventh.insert(closes_on_seventh.end(), six_open.begin(), six_open.end());
  closes_on_seventh.push_back("end\" [3]\n");
  std::vector<std::string> never_closes = {notification("Start")};
  never_closes.insert(never_closes.end(), 7, "no closing quote here\n");
  never_closes.push_back(route("Hurston"));

  check({
      {"one line",
       {notification("Cargo livré: \" [18] [Team_GameServices][Notice]")},
       {hud("Cargo livré:")}},
      {"blanks before the number", {notification("  Hello \"   [123]")}, {hud("Hello")}},
      {"no blank before the number", {notification("Hello\"[1]")}, {hud("Hello")}},
      {"first quote followed by a number closes",
       {notification("say \"hi\" [2] then\" [3]")},
       {hud("say \"hi")}},
      {"two lines",
       {notification("First part"), "second part\" [7]\n"},
       {hud("First part\nsecond part")}},
      {"time stamp on the continuation keeps its blank",
       {notification("First part"), std::string(TS) + "second part\" [7]\n"},
       {hud("First part\n second part")}},
      {"only one time stamp is removed",
       {notification("A"), "<2024-01-01T00:00:00Z><2024-01-01T00:00:00Z>b\" [1]\n"},
       {hud("A\n<2024-01-01T00:00:00Z>b")}},
      {"closes on the seventh line after the start",
       closes_on_seventh,
       {hud("Start" +
            [] {
              // Each open line is stamped, which is why a blank stands before its text once the
              // stamp is off.
              std::string joined;
              for (int i = 0; i < 6; ++i) joined += "\n still open";
              return joined;
            }() +
            "\nend")}},
      {"dropped after seven open lines; the eighth is parsed",
       never_closes,
       {route_set("Hurston")}},
      {"an arrival while pending is part of the text",
       {route("Hurston"), notification("Alerte"), arrival(), "fin\" [4]\n"},
       {route_set("Hurston"),
        hud("Alerte\n [Notice] <Quantum Drive Arrived - Arrived at Final Destination>\nfin")}},
      {"repaired text", {notification("Contrat terminÃ©\" [5]")}, {hud("Contrat terminé")}},
      {"repaired across lines",
       {notification("Contrat"), "terminÃ©\" [5]\n"},
       {hud("Contrat\nterminé")}},
      {"a notification wins over a handle on the same line",
       {notification("nickname=\"Bob\" [9]")},
       {hud("nickname=\"Bob")}},
      {"without the quote it is no notification",
       {plain("<SHUDEvent_OnNotification> Added notification Hello [3]")},
       {}},
  });
}

TEST(GameLogParser, RoutesAndArrivals) {
  // A route gives an event only when its destination or label differs from the last route's. In
  // the case with A, B, target C and B, the labels are ArcCorp, ArcCorp and none, so the second B
  // counts as new although its destination is the same.
  check({
      {"route then arrival",
       {route("OOC_Stanton_3_ArcCorp"), arrival()},
       {route_set("OOC_Stanton_3_ArcCorp"), zone_change("OOC_Stanton_3_ArcCorp")}},
      {"arrival before any route", {arrival()}, {zone_change(nullptr)}},
      {"the same route twice gives one event",
       {route("Hurston"), route("Hurston")},
       {route_set("Hurston")}},
      {"a target selection keeps the signature",
       {route("Hurston"), target("Hurston"), route("Hurston")},
       {route_set("Hurston")}},
      {"the signature survives an arrival",
       {route("Hurston"), arrival(), route("Hurston"), arrival()},
       {route_set("Hurston"), zone_change("Hurston"), zone_change("Hurston")}},
      {"obstruction label goes with the route",
       {target("x"), obstruction("  Micro Tech  "), route("OOC_Stanton_4_microTech"), arrival()},
       {route_set("OOC_Stanton_4_microTech", "Micro Tech"),
        zone_change("OOC_Stanton_4_microTech", "Micro Tech")}},
      {"the label stays until a new target",
       {obstruction("ArcCorp"), route("A"), route("B"), target("C"), route("B")},
       {route_set("A", "ArcCorp"), route_set("B", "ArcCorp"), route_set("B")}},
      {"same destination, new label is a new route",
       {route("A"), obstruction("Yela"), route("A")},
       {route_set("A"), route_set("A", "Yela")}},
      {"routing around also marks an obstruction",
       {plain("routing from X to Daymar Routing around Cellin"), route("A")},
       {route_set("A", "Daymar")}},
      {"departures are not detected",
       {route("A"), plain("<RequestQuantumTravel> OnQuantumDriveEngaged")},
       {route_set("A")}},
      {"identifier stops at the first character outside the set",
       {plain("Successfully calculated route to Hur$ton fuel estimate")},
       {}},
      {"bytes that are not UTF-8 are dropped",
       {plain("Successfully calculated route to Hur\xC3ston fuel estimate")},
       {route_set("Hurston")}},
  });
}

TEST(GameLogParser, Handles) {
  const std::string line = plain("<AccountLoginCharacterStatus> nickname=\"Pilot_7\" id=42");
  // A handle is reported each time it is seen; the parser does not remember it as the player's
  // name.
  EXPECT_EQ(Json(parse({line, line})), Json({nickname("Pilot_7"), nickname("Pilot_7")}));
  // Once the player's name is given, handles in the log are ignored. A name of blanks alone, as in
  // the next check, counts as not given.
  EXPECT_EQ(Json(parse({line}, "Known")), Json::array());
  EXPECT_EQ(Json(parse({line}, "   ")), Json::array({nickname("Pilot_7")}));
  EXPECT_EQ(Json(parse({plain("nickname=\"\"")})), Json::array());
  // A route line that also names the player yields the route only.
  EXPECT_EQ(Json(parse({plain("Successfully calculated route to A fuel estimate nickname=\"X\"")})),
            Json::array({route_set("A")}));
}

TEST(GameLogParser, ArrivalUpdatesTheZoneState) {
  Recorder recorder;
  GameLogParser parser = recorder.make();
  // No route has been seen yet, so this arrival sets the zone to null.
  parser._process_line(arrival());
  parser._process_line(obstruction("ArcCorp"));
  parser._process_line(route("OOC_Stanton_3_ArcCorp"));
  parser._process_line(arrival());
  // Only the two arrivals change the state, and the obstruction label is not part of it.
  EXPECT_EQ(Json(recorder.state_updates), Json({Json{{"current_zone", nullptr}},
                                                Json{{"current_zone", "OOC_Stanton_3_ArcCorp"}}}));
}

TEST(GameLogParser, DepartureWhenSwitchedOn) {
  Recorder recorder;
  GameLogParser parser = recorder.make(std::nullopt, true);
  // A departure before any route still gives an event, with both fields null.
  parser._process_line(plain("<RequestQuantumTravel>"));
  parser._process_line(obstruction("Yela"));
  parser._process_line(route("A"));
  // This other wording is a departure as well, and takes destination and label from the last
  // route.
  parser._process_line(plain("QuantumTravel state: Engaging"));
  EXPECT_EQ(
      Json(recorder.events),
      Json({Json{{"type", "jump_start"}, {"destination", nullptr}, {"obstruction_label", nullptr}},
            route_set("A", "Yela"),
            Json{{"type", "jump_start"}, {"destination", "A"}, {"obstruction_label", "Yela"}}}));
}

TEST(GameLogParser, OrdinaryAndHostileLinesGiveNothing) {
  Recorder recorder;
  GameLogParser parser = recorder.make();
  // Near misses and noise. The line with zero bytes is built with its length, since a plain C
  // string would stop at the first zero; the "- 1" leaves out the terminator. The last three lack
  // a destination, an origin and the final "d" of "Arrived".
  const std::vector<std::string> lines = {
      "\n",
      "",
      plain("[Notice] <Context Establisher Done> establisher=\"Network\" runningTime=12.5"),
      std::string("\0\0\xff\xfe garbage \x80\x81\n", sizeof "\0\0\xff\xfe garbage \x80\x81\n" - 1),
      std::string(100000, '"') + "\n",
      plain("Successfully calculated route to  fuel estimate"),
      plain("routing from to X"),
      plain("<Quantum Drive Arrive>"),
  };
  for (const auto& line : lines) parser._process_line(line);
  EXPECT_EQ(Json(recorder.events), Json::array());
}

TEST(GameLogParser, AReceiverMayTakeOrSpoilTheLentEvent) {
  // The parser lends one object per kind and fills it again for the next event: a receiver
  // that takes it away, or changes it, must not spoil the events that follow.
  const std::vector<std::string> lines = {
      route("A"),
      obstruction("ArcCorp"),
      route("B"),
      arrival(),
      notification("One\" [1]"),
      route("C"),
      notification("Two\" [2]"),
      arrival(),
      plain("nickname=\"P1\""),
      plain("nickname=\"P2\""),
  };
  // The reference run uses a receiver that takes events by value and so leaves the lent objects
  // alone.
  const std::vector<Json> expected = parse(lines);
  // Ten lines give nine events, as the obstruction line only sets a label.
  ASSERT_EQ(expected.size(), 9u);
  using Receiver = std::function<void(Json&, std::vector<Json>&)>;
  const std::vector<std::pair<const char*, Receiver>> receivers = {
      {"takes it", [](Json& e, std::vector<Json>& out) { out.push_back(std::move(e)); }},
      {"empties it",
       [](Json& e, std::vector<Json>& out) {
         // Keeps a copy first, as the next statement spoils the lent object.
         out.push_back(e);
         e = Json::object();
       }},
      {"renames a field",
       [](Json& e, std::vector<Json>& out) {
         out.push_back(e);
         // The renamed fields go into a new object, because adding keys to `e` while walking
         // through it would disturb the walk.
         Json renamed = Json::object();
         for (auto& [key, value] : e.items()) renamed[key + "_"] = value;
         e = renamed;
       }},
      {"adds a field",
       [](Json& e, std::vector<Json>& out) {
         out.push_back(e);
         e["extra"] = 1;
       }},
  };
  for (const auto& [name, receiver] : receivers) {
    std::vector<Json> got;
    // The named capture is needed because `receiver` is a structured binding, which a plain [&]
    // may not capture before C++20. No receiver of state updates is given, although the lines hold
    // two arrivals.
    GameLogParser parser([&, &receiver = receiver](Json& e) { receiver(e, got); }, {});
    for (const auto& line : lines) parser._process_line(line);
    EXPECT_EQ(Json(got), Json(expected)) << name;
  }
}

// The steps of the parser written out plainly, every pattern tried in turn on every line, with
// none of the shortcuts of the real one: the two must never disagree.
class PlainParser {
 public:
  // The name goes through the same normalization as in the program, so a blank one counts as
  // unknown here too.
  PlainParser(Recorder& out, std::optional<std::string> player, bool departures)
      : out_(out), player_(normalize_player_name(player)), departures_(departures) {}

  // Takes one line through the checks in a fixed order, and the first that applies ends it. An
  // open notification swallows the line before anything else is tried, and the handle comes last:
  // a line with both a route and a nickname gives the route only.
  void process(std::string_view raw) {
    // Must come before all matching: "Hur\xC3ston" turns into "Hurston" and only then fits the
    // route pattern.
    const std::string line = drop_invalid_utf8(raw);
    if (pending_) {
      std::string cont = RE_TIMESTAMP().replace_all(line, "");
      if (auto close = RE_HUD_NOTIFICATION_CLOSE().match_prefix(cont)) {
        // The text has to be copied out before the reset, which destroys it.
        std::string text = *pending_ + "\n" + *close->group("text");
        pending_.reset();
        out_.events.push_back(hud(_fix_mojibake(trim(text))));
        return;
      }
      *pending_ += "\n" + strip(cont);
      // Counts line breaks, not calls: each continuation adds one, and a break in the middle of a
      // damaged line counts too. At the seventh the notification is given up without an event.
      if (std::count(pending_->begin(), pending_->end(), '\n') > 6) pending_.reset();
      return;
    }
    if (auto start = RE_HUD_NOTIFICATION_START().search(line)) {
      std::string raw_text = strip(*start->group("text"));
      // The rest of the start line may already hold the closing quote and number; otherwise it
      // becomes the first part of the open text.
      if (auto close = RE_HUD_NOTIFICATION_CLOSE().match_prefix(raw_text)) {
        out_.events.push_back(hud(_fix_mojibake(trim(*close->group("text")))));
      } else {
        pending_ = raw_text;
      }
      return;
    }
    if (RE_TARGET_SELECTED().contains(line)) {
      // A new target forgets the label but not the signature, so Hurston, target, Hurston without
      // any label still gives one event.
      label_.reset();
      return;
    }
    if (auto m = RE_ROUTE_OBSTRUCTION().search(line)) {
      label_ = trim(*m->group("label"));
      return;
    }
    if (auto m = RE_ROUTE_CALCULATED().search(line)) {
      std::string destination = *m->group("destination");
      destination_ = destination;
      // Freezes the label for this route. An obstruction line that comes later changes label_
      // only, so an arrival still reports the label the route was calculated with.
      route_label_ = label_;
      // An empty signature_ equals no pair, so the first route is always reported. The label is
      // part of the pair: A without a label and then A with "Yela" are two routes.
      if (signature_ == std::pair(destination, label_)) return;
      signature_ = std::pair(destination, label_);
      out_.events.push_back(route_set(destination, or_null(label_)));
      return;
    }
    // When departures are off the line is not used up here and goes on to the checks below.
    if (departures_ && RE_QUANTUM_JUMP_ENGAGED().contains(line)) {
      out_.events.push_back(Json{{"type", "jump_start"},
                                 {"destination", or_null(destination_)},
                                 {"obstruction_label", or_null(route_label_)}});
      return;
    }
    if (RE_QUANTUM_ARRIVED().contains(line)) {
      out_.state_updates.push_back(Json{{"current_zone", or_null(destination_)}});
      // Destination and label are kept after the arrival, so a second arrival reports the same
      // zone again.
      out_.events.push_back(zone_change(or_null(destination_), or_null(route_label_)));
      return;
    }
    if (!player_) {
      if (auto m = RE_PLAYER_NICKNAME().search(line)) {
        out_.events.push_back(nickname(*m->group("nickname")));
      }
    }
  }

 private:
  // Takes off line breaks at the end only. Blanks must stay, as the parser keeps them inside a
  // text of several lines; the ends are trimmed when the notification closes.
  static std::string strip(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  static Json or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  }

  Recorder& out_;
  std::optional<std::string> player_;
  bool departures_ = false;
  // pending_ is the text of an open notification and is unset when none is open. label_ is the
  // latest obstruction, while destination_ and route_label_ belong to the last calculated route.
  std::optional<std::string> pending_, label_, destination_, route_label_;
  // Destination and label of the last reported route. Nothing clears it, so repeats stay silent
  // across arrivals and new targets.
  std::optional<std::pair<std::string, std::optional<std::string>>> signature_;
};

TEST(GameLogParser, AgreesWithThePlainStepsOnRandomLines) {
  // Lines of every kind, then damaged at random: a piece of another kind put in anywhere, an
  // invalid byte (which may join two halves of a mark once dropped), a cut.
  const std::vector<std::string> kinds = {
      notification("Contrat terminÃ©: \" [3] [Team]"),
      notification("Alerte"),
      "zone restreinte\" [7] [Team]\n",
      target("OOC_Stanton_1_Hurston"),
      obstruction("  Micro Tech "),
      plain("<Route Planner> routing from A to Daymar Routing around Cellin"),
      route("OOC_Stanton_2_Crusader"),
      route("Hurston"),
      arrival(),
      plain("<Login> name Pilot_7 nickname=\"Pilot_7\" [Team]"),
      plain("<RequestQuantumTravel> QuantumTravel state Engaging"),
      plain("[Notice] <Context Establisher Done> establisher=\"Network\" runningTime=12.5"),
      plain("<Actor State Dead> Actor 'NPC' ejected from zone 'Stanton2' to zone 'Space'"),
  };
  // Some pieces are halves of marks, so that an insertion can complete, break or double a pattern.
  // Others open or close a notification at an unexpected place.
  const std::vector<std::string> pieces = {
      "\xFF",
      "\xC3",
      "\"",
      "\" [12]",
      "\n",
      " ",
      TS,
      "nickname=\"",
      "routing from ",
      " to ",
      " Routing around",
      "Successfully calculated route to ",
      " fuel estimate",
      "OnPlayerSelectedQuantumTarget|Player has selected point ",
      " as their destination",
      "Hurston-2_b",
      "<Quantum Drive Arrived",
      "é",
  };
  // The fixed seed makes a build draw the same lines on every run, so a failure comes back when
  // the test is run again.
  std::mt19937 random(2024);
  auto at_random = [&](std::size_t size) {
    // Adding 1 makes the end of the line a possible place: for size 3 the result is 0 to 3, all
    // valid for insert and resize.
    return static_cast<std::size_t>(random() % (size + 1));
  };
  std::size_t events = 0;
  for (int run = 0; run < 40; ++run) {
    // The two settings have periods of 4 and 3, so the runs cover all their combinations: run 3
    // has departures only, run 2 a known player only, run 11 both and run 0 neither.
    const bool departures = run % 4 == 3;
    const std::optional<std::string> player =
        run % 3 == 2 ? std::optional<std::string>("Known") : std::nullopt;
    Recorder fast;
    Recorder plain_steps;
    GameLogParser parser = fast.make(player, departures);
    PlainParser reference(plain_steps, player, departures);
    // One pair of parsers reads all 300 lines of a run, so state left by a damaged line reaches
    // the lines after it.
    for (int n = 0; n < 300; ++n) {
      std::string line = kinds[random() % kinds.size()];
      // Values 3 to 5 leave the line whole, about half of the draws, so that complete routes and
      // notifications still occur often.
      switch (random() % 6) {
        case 0:
          line.insert(at_random(line.size()), pieces[random() % pieces.size()]);
          break;
        case 1:
          line.insert(at_random(line.size()), kinds[random() % kinds.size()]);
          break;
        case 2:
          line.resize(at_random(line.size()));
          break;
        default:
          break;
      }
      parser._process_line(line);
      reference.process(line);
      // Comparing after every line makes the message name the line at which the two first part;
      // the assertion then ends the test.
      ASSERT_EQ(Json(fast.events), Json(plain_steps.events)) << "after " << Json(line).dump();
    }
    EXPECT_EQ(Json(fast.state_updates), Json(plain_steps.state_updates));
    events += fast.events.size();
  }
  // Two parsers that both stay silent would agree as well, so a minimum of events is asked of the
  // 40 * 300 = 12000 lines.
  EXPECT_GT(events, 1000u);  // the lines did exercise the events
}

}  // namespace
}  // namespace quorix
