#pragma once
// The game-log watcher of the controller: at most one at a time, started with the player's
// handle and log path, stopped and joined outside its lock. It owns the watcher, its options
// and its lock; the settings that choose when it runs stay with the assistant's settings.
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

#include "game_log_watcher/game_log_watcher.h"
#include "support/clock.h"

namespace quorix {

// The journal's lines for the watcher's start and stop.
inline constexpr const char* GAME_LOG_STARTED_TEXT = "Surveillance du Game.log démarrée.";
inline constexpr const char* GAME_LOG_STOPPED_TEXT = "Surveillance du Game.log arrêtée.";

class GameLogService {
 public:
  using EventHandler = std::function<void(const Json& event)>;
  // Writes one journal line (text, kind).
  using LogLine = std::function<void(std::string_view text, std::string_view kind)>;
  // `clock` must outlive this object.
  GameLogService(Clock& clock, LogLine log, GameLogWatcherOptions options, EventHandler on_event);
  ~GameLogService() { close(); }
  GameLogService(const GameLogService&) = delete;
  GameLogService& operator=(const GameLogService&) = delete;

  // Starts a watcher unless one runs, and says so in the journal. `player_name`: the handle
  // whose events count (nothing: not known yet); `log_path`: nothing to look in the usual
  // places.
  void start(std::optional<std::string> player_name, std::optional<std::filesystem::path> log_path);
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
  const EventHandler on_event_;
  mutable std::mutex mutex_;                 // guards the pointer; never held while joining
  std::unique_ptr<GameLogWatcher> watcher_;  // under mutex_
};

}  // namespace quorix
