#pragma once
// Follows the game's Game.log on a thread of its own and reports game events.
//
// The watcher finds the log (or takes the path it is given), moves to its end (what was written
// before the start is never parsed), then reads each new line as the game appends it, hands it
// to the parser, and delivers the events to `on_event` on its own thread. When the file is
// quiet it checks the file's size every poll interval; a smaller size (the game emptied the
// file), or a path that vanished and came back (the game replaced the file), makes it read the
// file at that path again from its start.
//
// Lifecycle: created, started once, stopped once; never restarted (make a new watcher for
// another try). stop() only asks: it returns at once, and the thread ends within about one poll
// interval when the file is quiet, or after the line in hand. The destructor stops and joins
// the thread, so the thread never outlives the watcher; it must not run on the watcher's own
// thread (do not destroy a watcher from inside its callback).
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game_log_watcher/game_log_discovery.h"
#include "game_log_watcher/game_log_parser.h"
#include "game_log_watcher/log_line_splitter.h"
#include "support/clock.h"
#include "support/event.h"
#include "support/followed_file.h"
#include "support/json.h"

namespace quorix {

// The pause of the reading loop when no new line is there.
inline constexpr double POLL_INTERVAL = 0.5;

struct GameLogWatcherOptions {
  // The log to follow; none: find it (find_game_log_path over `search`).
  std::optional<std::filesystem::path> log_path;
  // The player's handle (trimmed; blank counts as none). While none, handles found in the log
  // are reported as "nickname_detected".
  std::optional<std::string> player_name;
  // Receives every line read, without its line feed (diagnostics).
  std::function<void(const std::string& line)> on_debug_line;
  // Where to look for the log when no path is given.
  GameLogSearchEnvironment search = GameLogSearchEnvironment::from_process();
  double poll_interval_s = POLL_INTERVAL;
  // The longest line kept; the rest of a longer line is dropped.
  std::size_t max_line_bytes = DEFAULT_MAX_LINE_BYTES;
};

class GameLogWatcher {
 public:
  using EventCallback = std::function<void(const Json& event)>;

  // `clock` stamps the events and paces the polling; it must outlive the watcher.
  // `on_event` may be empty (events are then dropped).
  GameLogWatcher(Clock& clock, EventCallback on_event, GameLogWatcherOptions options = {});
  ~GameLogWatcher();
  GameLogWatcher(const GameLogWatcher&) = delete;
  GameLogWatcher& operator=(const GameLogWatcher&) = delete;

  // Starts the thread. Only the first call does anything, and not after stop().
  void start();
  // Asks the thread to end; returns at once. Callable from any thread, any number of times.
  void stop();
  // A copy of the game state ({"current_zone": text or null}); callable from any thread.
  Json get_state() const;

  // True from start() until the thread has ended (log not found, not openable, or stopped).
  bool running() const { return running_.load(); }
  // Waits up to `timeout_s` for the thread to end; true when it has (or never started).
  bool wait_until_ended_s(double timeout_s) const;

  const std::optional<std::string>& player_name() const { return parser_.player_name(); }

  // Internal operations of the reading thread, public for tests. _process_line must not be
  // called while the thread runs.
  void _update_state(const Json& fields);
  void _emit(Json event);
  void _process_line(std::string_view line) { parser_._process_line(line); }

 private:
  void run();
  void follow(const std::filesystem::path& path);
  // _emit for an event that the parser lends and uses again afterwards.
  void emit_lent(Json& event);
  void deliver(const Json& event);

  Clock& clock_;
  EventCallback on_event_;
  GameLogWatcherOptions options_;

  Event stop_event_;
  Event ended_;
  std::atomic<bool> running_{false};
  std::mutex thread_mutex_;  // guards thread_ and started_
  std::thread thread_;
  bool started_ = false;

  mutable std::mutex lock_;  // guards state
  Json state_ = Json{{"current_zone", nullptr}};

  // Touched by the watcher's thread alone.
  GameLogParser parser_;
  LogLineSplitter splitter_;
  FollowedFile file_;
  std::uintmax_t read_offset_ = 0;
};

}  // namespace quorix
