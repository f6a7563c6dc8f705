/*
 * Runs a GameLogWatcher against real files in a temporary directory and checks the events and
 * lines it reports. All tests but the last share a fixture: callbacks from the watcher's thread
 * store events and lines in a mutex-guarded sink, while the test thread changes the log and waits
 * on that sink or on the clock's count of pauses. Tests that follow a log write it first, start
 * the watcher, then sync with it, because what the file held before the start is not reported. The
 * last test starts no thread and calls the watcher's functions directly under a fake clock, so
 * that time stamps can be compared exactly.
 */
#include "game_log_watcher/game_log_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/path_text.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

// Generous: the thread tests only wait for something that must happen.
constexpr double WAIT_S = 60.0;
// Short, because sync() and wait_for_pauses() need the watcher to come round several times.
constexpr double FAST_POLL_S = 0.02;

// The destination stands between "route to " and " fuel", and the expected events hold just that
// part. The closing line feed completes the line, so one append is enough for it to be reported.
std::string route_line(const std::string& destination) {
  return "<2024-05-01T12:00:00.000Z> [Notice] <Quantum Navigation> Successfully calculated route "
         "to " +
         destination + " fuel estimate 3.2 [Team_Vehicle][QT]\n";
}
// Names no destination: the zone of the resulting zone_change comes from the route before it.
// route_line("Third") followed by this line gives the zone "Third".
std::string arrival_line() {
  return "<2024-05-01T12:00:01.000Z> [Notice] <Quantum Drive Arrived - Arrived at Final "
         "Destination>\n";
}
// Gives no event but still reaches the debug-line callback, which makes it fit for padding and
// floods.
std::string ordinary(int n) {
  return "<2024-05-01T12:00:00.000Z> [Notice] <Context Establisher> step " + std::to_string(n) +
         " runningTime=1.0 [Team_Network]\n";
}

// Opens and closes the file on each call, so the bytes have left the stream's buffer on return and
// the watcher can meet a line that is only half written. Binary mode keeps CR and LF exactly as
// given.
void append(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Has no "ts", to match what Sink::events() returns. The null label is part of the comparison, so
// an event without that key would not be equal.
Json route_set_event(const std::string& destination) {
  return Json{{"type", "route_set"}, {"destination", destination}, {"obstruction_label", nullptr}};
}

// Collects what the watcher reports, for the test thread to wait on.
class Sink {
 public:
  // Runs on the watcher's thread. It stores a copy, because the object behind the reference may be
  // filled again for the next event.
  void on_event(const Json& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  void on_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  // The events so far, without their time stamps.
  std::vector<Json> events() const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    // Each event is taken by value, so erasing "ts" leaves the stored one whole for raw_events().
    for (Json event : events_) {
      event.erase("ts");
      out.push_back(std::move(event));
    }
    return out;
  }
  std::vector<Json> raw_events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Calls `ready` with the mutex free, because the predicates use events() or lines(), which lock
  // the same non-recursive mutex. The predicate runs at least once, even with a timeout of zero,
  // and false means that the deadline passed first.
  bool wait_until(const std::function<bool()>& ready, double timeout_s = WAIT_S) const {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeout_s));
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::unique_lock lock(mutex_);
      // A change that arrives between the check above and this wait has already sent its
      // notification, so the wait is capped at 20 ms and the predicate is then tried again.
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }
  // Searches all events so far, so one that came before the call counts too. A test therefore
  // needs a destination not used before for each thing it waits for.
  bool wait_for_event(const Json& expected, double timeout_s = WAIT_S) const {
    return wait_until(
        [&] {
          for (const auto& e : events()) {
            if (e == expected) return true;
          }
          return false;
        },
        timeout_s);
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Json> events_;
  std::vector<std::string> lines_;
};

// The real clock, counting the watcher's poll pauses so that a test can wait for the watcher to
// have looked at the file again.
class PollCountingClock final : public Clock {
 public:
  double now_s() const override { return system_.now_s(); }
  // Counts the pause before it begins and releases the lock before sleeping, so a waiting test can
  // wake while the pause is still running. The interrupt is passed on, so a pause can still be cut
  // short.
  bool sleep_s(double duration_s, const Event* interrupt = nullptr) override {
    {
      std::lock_guard lock(mutex_);
      ++pauses_;
      changed_.notify_all();
    }
    return system_.sleep_s(duration_s, interrupt);
  }
  // Waits until `count` more pauses have begun. After two, the watcher has checked the file at
  // least once since the call: the check between the first and the second came after it.
  bool wait_for_pauses(int count) {
    std::unique_lock lock(mutex_);
    // The target is fixed when the call begins: with 7 pauses counted and `count` 2, the wait ends
    // at 9.
    const long until = pauses_ + count;
    return changed_.wait_for(lock, std::chrono::duration<double>(WAIT_S),
                             [&] { return pauses_ >= until; });
  }

 private:
  SystemClock system_;
  std::mutex mutex_;
  std::condition_variable changed_;
  long pauses_ = 0;
};

class WatcherTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture and the watcher uses its clock, so the watcher must be
  // destroyed before the fixture. The tests ensure this by holding the pointer in a local
  // variable.
  std::unique_ptr<GameLogWatcher> make(std::optional<fs::path> path, double poll_s = FAST_POLL_S) {
    GameLogWatcherOptions options;
    options.log_path = std::move(path);
    options.on_debug_line = [this](const std::string& line) { sink.on_line(line); };
    // Directs a search without a chosen path to a home below `dir` and clears the optional
    // locations, so that the result does not depend on the machine the tests run on.
    options.search.layout = GameLogSearchEnvironment::Layout::wine_prefixes;
    options.search.home = dir / "empty-home";
    options.search.wine_prefix.reset();
    options.search.data_home.reset();
    options.search.config_home.reset();
    options.poll_interval_s = poll_s;
    return std::make_unique<GameLogWatcher>(
        clock, [this](const Json& event) { sink.on_event(event); }, std::move(options));
  }

  // Appends marker lines until the watcher has read one: from then on it follows the file's end.
  void sync(const fs::path& path) {
    // Static, so that a marker left by an earlier call can never satisfy a later one.
    static int counter = 0;
    std::string marker = "<sync> marker " + std::to_string(++counter);
    // The predicate also writes: each failed check appends the marker again, because a copy
    // written before the watcher took its position at the file's end is never read. Surplus copies
    // may still arrive after the return, so tests must not count debug lines exactly.
    ASSERT_TRUE(sink.wait_until([&] {
      for (const auto& line : sink.lines()) {
        // Debug lines arrive without their line end, so the marker is compared without one.
        if (line == marker) return true;
      }
      append(path, marker + "\n");
      return false;
    }));
  }

  // Must be declared before `log`, which is built from it, since members are initialized in order
  // of declaration.
  TempDir dir;
  PollCountingClock clock;
  Sink sink;
  fs::path log = dir / "Game.log";
};

TEST_F(WatcherTest, FollowsBurstsPiecesAndARewrite) {
  std::string before;
  // Every tenth line is a route, from "Old0" to "Old990". If the watcher read the file from its
  // start, these would appear as events ahead of "Burst1".
  for (int i = 0; i < 1000; ++i)
    before += i % 10 == 0 ? route_line("Old" + std::to_string(i)) : ordinary(i);
  before += "<SHUDEvent_OnNotification> Added notification \"Old news\" [1]\n";
  write_text(log, before);

  auto watcher = make(log);
  watcher->start();
  sync(log);

  // The writer is joined before the next check that can leave the test, because destroying a
  // thread that is still joinable ends the program.
  std::thread writer([&] {
    append(log, route_line("Burst1") + ordinary(1) + route_line("Burst2") +
                    "<SHUDEvent_OnNotification> Added notification \"Cargo livré: \" [18]\n");
    // The pauses of 30 ms are longer than the 20 ms poll, so the watcher gets the chance to find
    // the line unfinished. The last two pieces split a CR LF, which must still count as one line
    // end.
    for (std::string_view piece :
         {"<2024> Successfully calcul", "ated route to Piece fuel es", "timate 1.0", "\r", "\n"}) {
      append(log, piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The quote opens on this line and closes on the next, so both make one notification,
    // "Contrat\n terminé". The time stamp of the second line is dropped, the space after it stays,
    // and "Ã©" becomes "é".
    append(log, "<SHUDEvent_OnNotification> Added notification \"Contrat\r\n");
    append(log, "<2024-05-01T12:00:02.000Z> terminÃ©\" [4]\r\n");
    append(log, route_line("BeforeRewrite"));
  });
  writer.join();
  // The rewrite has to wait for this event: emptying the file earlier could destroy lines that the
  // watcher had not read yet.
  ASSERT_TRUE(sink.wait_for_event(route_set_event("BeforeRewrite")));

  // The game empties the log and begins it anew, shorter than before.
  write_text(log, route_line("AfterRewrite") + arrival_line());
  ASSERT_TRUE(sink.wait_for_event(
      Json{{"type", "zone_change"}, {"zone", "AfterRewrite"}, {"obstruction_label", nullptr}}));

  // The whole list is compared in order, so a lost, repeated or additional event fails the test.
  std::vector<Json> expected = {
      Json{{"type", "watcher_started"}, {"message", "Surveillance de " + log.string()}},
      route_set_event("Burst1"),
      route_set_event("Burst2"),
      Json{{"type", "hud_notification"}, {"text", "Cargo livré:"}},
      route_set_event("Piece"),
      Json{{"type", "hud_notification"}, {"text", "Contrat\n terminé"}},
      route_set_event("BeforeRewrite"),
      route_set_event("AfterRewrite"),
      Json{{"type", "zone_change"}, {"zone", "AfterRewrite"}, {"obstruction_label", nullptr}},
  };
  EXPECT_EQ(Json(sink.events()), Json(expected));
  EXPECT_EQ(watcher->get_state(), Json({{"current_zone", "AfterRewrite"}}));

  // Nothing written before the start was read, and no piece was read as a line of its own.
  for (const auto& line : sink.lines()) {
    EXPECT_EQ(line.find("Old"), std::string::npos) << line;
    // Both searches agree when "calcul" occurs only within "calculated", or not at all. The first
    // piece taken as a line, "<2024> Successfully calcul", would give 20 against npos.
    EXPECT_EQ(line.find("calcul"), line.find("calculated")) << line;
  }
  for (const auto& event : sink.raw_events()) {
    ASSERT_TRUE(event.contains("ts"));
    // Tells seconds since the Unix epoch from a count that began at start-up.
    EXPECT_GT(event["ts"].get<double>(), 1.6e9);
  }
}

// Nothing has been created below the home that make() sets, so the search fails. The error must be
// the only event: without a file there is no watcher_started before it.
TEST_F(WatcherTest, NoLogAnywhereGivesOneErrorAndEnds) {
  auto watcher = make(std::nullopt);
  watcher->start();
  ASSERT_TRUE(watcher->wait_until_ended_s(WAIT_S));
  EXPECT_FALSE(watcher->running());
  EXPECT_EQ(
      Json(sink.events()),
      Json::array({Json{{"type", "watcher_error"},
                        {"message",
                         "Game.log introuvable : aucun préfixe Wine trouvé (WINEPREFIX, ~/Games, "
                         "Lutris, Bottles, Steam, ~/.wine). Indique son emplacement dans Système > "
                         "Journal du jeu."}}}));
}

// The log lies in the default Wine prefix below the home that make() sets, so the search has to
// find it without being given a path.
TEST_F(WatcherTest, DiscoveredLogIsFollowed) {
  fs::path found =
      dir / "empty-home/.wine/drive_c/Roberts Space Industries/StarCitizen/LIVE/Game.log";
  write_text(found, ordinary(0));
  auto watcher = make(std::nullopt);
  watcher->start();
  sync(found);
  append(found, route_line("Found"));
  ASSERT_TRUE(sink.wait_for_event(route_set_event("Found")));
  // The path above is written with "/", while the message is expected with the platform's own
  // separators.
  EXPECT_EQ(sink.events().front(),
            Json({{"type", "watcher_started"},
                  {"message", "Surveillance de " + path_to_utf8(found.make_preferred())}}));
}

// Expects the message for a chosen path, which names that path, and not the one for a failed
// search.
TEST_F(WatcherTest, AChosenLogThatIsNotThereSaysSoAndEnds) {
  auto watcher = make(dir / "LIVE/Game.log");
  watcher->start();
  ASSERT_TRUE(watcher->wait_until_ended_s(WAIT_S));
  EXPECT_EQ(
      Json(sink.events()),
      Json::array({Json{{"type", "watcher_error"},
                        {"message", "Game.log introuvable à l'emplacement choisi : " +
                                        (dir / "LIVE/Game.log").string() +
                                        ". Vérifie le chemin dans Système > Journal du jeu (le jeu "
                                        "le crée à son premier lancement)."}}}));
}

TEST_F(WatcherTest, UnopenableLogGivesStartedThenErrorAndEnds) {
  test::write_text(dir / "unreadable.log", "x");
  std::filesystem::permissions(dir / "unreadable.log", std::filesystem::perms::none);
  // File permissions do not keep root from reading. In that case the file is left out, and the
  // directory remains as a path that exists but cannot be read as a log.
  const bool root_reads_anyway = std::ifstream(dir / "unreadable.log").good();
  std::vector<fs::path> paths = {dir.path()};
  if (!root_reads_anyway) paths.push_back(dir / "unreadable.log");
  for (const fs::path& path : paths) {
    // Declared before the watcher, so it is destroyed after it and outlives the callback that
    // refers to it.
    Sink local;
    GameLogWatcherOptions options;
    options.log_path = path;
    GameLogWatcher watcher(
        clock, [&](const Json& e) { local.on_event(e); }, options);
    watcher.start();
    ASSERT_TRUE(watcher.wait_until_ended_s(WAIT_S));
    auto events = local.events();
    ASSERT_EQ(events.size(), 2u) << path;
    EXPECT_EQ(events[0],
              Json({{"type", "watcher_started"}, {"message", "Surveillance de " + path.string()}}));
    EXPECT_EQ(events[1]["type"], "watcher_error");
    EXPECT_NE(events[1]["message"].get<std::string>().find(path.string()), std::string::npos);
  }
}

TEST_F(WatcherTest, DeletedAndRecreatedLogIsReadFromItsStart) {
  std::string padding;
  // Makes the first log much longer than the one that replaces it, so that the smaller size gives
  // the replacement away.
  for (int i = 0; i < 500; ++i) padding += ordinary(i);
  write_text(log, padding);
  auto watcher = make(log);
  watcher->start();
  sync(log);
  append(log, route_line("One"));
  ASSERT_TRUE(sink.wait_for_event(route_set_event("One")));

  // Replaced by a shorter file.
  fs::remove(log);
  write_text(log, route_line("Two"));
  ASSERT_TRUE(sink.wait_for_event(route_set_event("Two")));

  // Gone for a while, then back larger than before: the vanished path marks it as new.
  fs::remove(log);
  // Without this wait the larger file could pass for growth of the old one, and reading would go
  // on from the old position instead of the start.
  ASSERT_TRUE(clock.wait_for_pauses(2));  // the watcher has seen the path vanish
  write_text(log, padding + padding + route_line("Three"));
  ASSERT_TRUE(sink.wait_for_event(route_set_event("Three")));
  EXPECT_EQ(sink.events().back(), route_set_event("Three"));
}

TEST_F(WatcherTest, GarbageHugeLinesAndFloodsAreSurvived) {
  write_text(log, "");
  auto watcher = make(log);
  watcher->start();
  sync(log);

  // The fixed seed gives the same garbage on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  std::string garbage(1 << 20, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  append(log, garbage);
  // The leading line feed ends whatever line the garbage left open. The two bytes inside the name
  // are not valid UTF-8 and are dropped, which leaves "AfterGarbage".
  append(log, "\n" + route_line("After\xC3\xFFGarbage"));
  ASSERT_TRUE(sink.wait_for_event(route_set_event("AfterGarbage")));

  const std::string huge_piece(1 << 20, 'x');
  // Ten appends of 1 MiB form a single line, which ends only with the line feed written after the
  // loop.
  for (int i = 0; i < 10; ++i) append(log, huge_piece);
  append(log, "\n" + route_line("AfterHuge"));
  ASSERT_TRUE(sink.wait_for_event(route_set_event("AfterHuge")));

  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += ordinary(i);
  flood += route_line("AfterFlood");
  append(log, flood);
  std::thread reader([&] {
    // Another thread reading the state while lines pour in.
    for (int i = 0; i < 200; ++i) (void)watcher->get_state();
  });
  ASSERT_TRUE(sink.wait_for_event(route_set_event("AfterFlood")));
  reader.join();

  const std::vector<Json> expected = {route_set_event("AfterGarbage"), route_set_event("AfterHuge"),
                                      route_set_event("AfterFlood")};
  auto events = sink.events();
  // The first event is watcher_started and is left out of the comparison.
  EXPECT_EQ(Json(std::vector<Json>(events.begin() + 1, events.end())), Json(expected));
  std::size_t longest = 0;
  for (const auto& line : sink.lines()) {
    EXPECT_TRUE(is_valid_utf8(line));
    longest = std::max(longest, line.size());
  }
  EXPECT_LE(longest, DEFAULT_MAX_LINE_BYTES);
  // Each of the 100000 flood lines must reach the debug callback, although none of them gives an
  // event.
  EXPECT_GE(sink.lines().size(), 100000u);
}

TEST_F(WatcherTest, ThrowingCallbackDoesNotStopTheWatcher) {
  write_text(log, "");
  GameLogWatcherOptions options;
  options.log_path = log;
  options.poll_interval_s = FAST_POLL_S;
  // Records the line before throwing, since sync() depends on seeing it.
  options.on_debug_line = [this](const std::string& line) {
    sink.on_line(line);
    throw std::runtime_error("debug sink broke");
  };
  GameLogWatcher watcher(
      clock,
      [this](const Json& event) {
        sink.on_event(event);
        throw std::runtime_error("owner broke");
      },
      options);
  watcher.start();
  sync(log);
  append(log, route_line("A") + arrival_line() + route_line("B"));
  ASSERT_TRUE(sink.wait_for_event(route_set_event("B")));
  // The four are watcher_started, the route to A, the zone change and the route to B.
  EXPECT_EQ(sink.events().size(), 4u);
  EXPECT_TRUE(watcher.running());
}

TEST_F(WatcherTest, StopWhileQuietEndsTheThread) {
  write_text(log, ordinary(0));
  // Uses POLL_INTERVAL in place of the short test interval, so that stop() has to end a pause of
  // the usual length.
  auto watcher = make(log, POLL_INTERVAL);
  watcher->start();
  ASSERT_TRUE(sink.wait_for_event(
      Json{{"type", "watcher_started"}, {"message", "Surveillance de " + log.string()}}));
  watcher->stop();
  // Allows 5 s and not WAIT_S, because stopping has to be prompt and not just certain.
  EXPECT_TRUE(watcher->wait_until_ended_s(5.0));
  EXPECT_FALSE(watcher->running());
  watcher->stop();   // a second stop is harmless
  watcher->start();  // and a stopped watcher is never restarted
  EXPECT_FALSE(watcher->running());
}

TEST_F(WatcherTest, DestroyedWhileLinesArePouringIn) {
  write_text(log, "");
  auto watcher = make(log);
  watcher->start();
  sync(log);
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += route_line("R" + std::to_string(i));
  append(log, flood);
  // Waits for an early route out of 20000, so that plenty of lines are likely still unread when
  // the watcher is destroyed.
  ASSERT_TRUE(sink.wait_for_event(route_set_event("R10")));
  watcher.reset();  // stops and joins: the callback is never called afterwards
  auto count = sink.events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink.events().size(), count);
}

TEST(GameLogWatcherOperations, EmitStampsTimeAndStateChangesUnderTheLock) {
  FakeClock clock(1'700'000'123.5);
  std::vector<Json> events;
  GameLogWatcherOptions options;
  options.player_name = "  Pilot_7 ";
  // start() is not called, so the callback runs on this thread and `events` needs no lock.
  GameLogWatcher watcher(
      clock, [&](const Json& e) { events.push_back(e); }, options);
  EXPECT_EQ(watcher.player_name(), "Pilot_7");
  EXPECT_EQ(watcher.get_state(), Json({{"current_zone", nullptr}}));

  watcher._emit(Json{{"type", "x"}});
  // An event that brings its own "ts" keeps it.
  watcher._emit(Json{{"type", "y"}, {"ts", 5.0}});
  watcher._process_line(route_line("OOC_Stanton_1_Hurston"));
  // Gives no event and leaves no trace in the state.
  watcher._process_line("nickname=\"Someone\"\n");
  watcher._process_line(arrival_line());
  EXPECT_EQ(Json(events),
            Json({Json{{"type", "x"}, {"ts", 1'700'000'123.5}}, Json{{"type", "y"}, {"ts", 5.0}},
                  Json{{"type", "route_set"},
                       {"destination", "OOC_Stanton_1_Hurston"},
                       {"obstruction_label", nullptr},
                       {"ts", 1'700'000'123.5}},
                  Json{{"type", "zone_change"},
                       {"zone", "OOC_Stanton_1_Hurston"},
                       {"obstruction_label", nullptr},
                       {"ts", 1'700'000'123.5}}}));
  EXPECT_EQ(watcher.get_state(), Json({{"current_zone", "OOC_Stanton_1_Hurston"}}));

  // The parser fills one object per kind again for each event: every event still gets its own
  // time, and nothing of the one before.
  events.clear();
  // The stamps follow from 123.5 + 2 = 125.5 and 125.5 + 3 = 128.5 in the last digits. The arrival
  // shares the stamp of "Third", because the clock stands still between them.
  clock.advance_s(2.0);
  watcher._process_line(route_line("Second"));
  clock.advance_s(3.0);
  watcher._process_line(route_line("Third"));
  watcher._process_line(arrival_line());
  auto stamped = [](Json event, double ts) {
    event["ts"] = ts;
    return event;
  };
  EXPECT_EQ(
      Json(events),
      Json(
          {stamped(route_set_event("Second"), 1'700'000'125.5),
           stamped(route_set_event("Third"), 1'700'000'128.5),
           stamped(Json{{"type", "zone_change"}, {"zone", "Third"}, {"obstruction_label", nullptr}},
                   1'700'000'128.5)}));
  EXPECT_EQ(watcher.get_state(), Json({{"current_zone", "Third"}}));
  // Merges into the state: the new key is added and the current zone stays.
  watcher._update_state(Json{{"other", 1}});
  EXPECT_EQ(watcher.get_state(), Json({{"current_zone", "Third"}, {"other", 1}}));
}

}  // namespace
}  // namespace quorix
