#pragma once
// The game-log watcher of the controller: at most one at a time, started with the player's
// handle and log path, stopped and joined outside its lock. It owns the watcher, its options
// and its lock; the switches that choose when and how it runs are stored with the assistant's
// settings, and it reads them through the source it is given.
//
// Threads: every method may be called from any thread; the event handler runs on the
// watcher's thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/game_log_texts.h"
#include "game_log_watcher/game_log_watcher.h"
#include "support/clock.h"

namespace quorix {

// The game log's switches as the player set them (ai_config.json keeps them).
struct GameLogSwitches {
  bool enabled = false;
  bool announce = true;       // events are also spoken
  std::string player_handle;  // empty: not known yet
  std::string log_path;       // empty: looked for in the usual places
};

class GameLogService {
 public:
  // The switches in force; called by start() on its caller's thread.
  using SwitchesSource = std::function<GameLogSwitches()>;
  using EventHandler = std::function<void(const Json& event)>;
  // Writes one journal line (text, kind).
  using LogLine = std::function<void(std::string_view text, std::string_view kind)>;
  // `clock` must outlive this object.
  GameLogService(Clock& clock, LogLine log, GameLogWatcherOptions options, SwitchesSource switches,
                 EventHandler on_event);
  ~GameLogService() { close(); }
  GameLogService(const GameLogService&) = delete;
  GameLogService& operator=(const GameLogService&) = delete;

  // Starts a watcher unless one runs, and says so in the journal: the switches' handle is the
  // one whose events count, their path where the log is.
  void start();
  // Stops and joins the watcher; false when none ran. Says nothing: the caller tells why.
  bool stop();
  // Drops the watcher without its stop step, for the controller's end (the page may be gone).
  void close();
  bool running() const;
  // The game-state block for the assistant's prompt ("" without a watcher or facts).
  std::string state_block() const;

 private:
  Clock& clock_;
  const LogLine log_;
  const GameLogWatcherOptions options_;
  const SwitchesSource switches_;
  const EventHandler on_event_;
  mutable std::mutex mutex_;                 // guards the pointer; never held while joining
  std::unique_ptr<GameLogWatcher> watcher_;  // under mutex_
};

}  // namespace quorix
