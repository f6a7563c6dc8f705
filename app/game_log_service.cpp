/*
 * Keeps one optional watcher whose pointer doubles as the running flag. start() lays the player's
 * switches over the fixed options and builds the watcher. stop() and close() move it out of the
 * member under the lock and end it once the lock is released, so running() and state_block()
 * already see no watcher and do not wait for the join.
 */
#include "app/game_log_service.h"

#include <utility>

#include "game_log_watcher/game_event_text.h"
#include "support/path_text.h"

namespace quorix {

GameLogService::GameLogService(Clock& clock, LogLine log, GameLogWatcherOptions options,
                               SwitchesSource switches, EventHandler on_event)
    : clock_(clock),
      log_(std::move(log)),
      options_(std::move(options)),
      switches_(std::move(switches)),
      on_event_(std::move(on_event)) {}

void GameLogService::start() {
  // Read before locking, so the source's code does not run under mutex_.
  const GameLogSwitches switches = switches_();
  std::lock_guard lock(mutex_);
  if (watcher_) return;
  GameLogWatcherOptions options = options_;
  options.player_name = switches.player_handle.empty()
                            ? std::nullopt
                            : std::optional<std::string>(switches.player_handle);
  // An empty path keeps the log_path the options already carry, whereas an empty handle clears
  // player_name.
  if (!switches.log_path.empty()) options.log_path = path_from_utf8(switches.log_path);
  watcher_ = std::make_unique<GameLogWatcher>(clock_, on_event_, std::move(options));
  // Said before the thread starts, so the journal never shows the watcher's first finding
  // ("Game.log introuvable") ahead of its start.
  log_(GAME_LOG_STARTED_TEXT, "info");
  watcher_->start();
}

bool GameLogService::stop() {
  std::unique_ptr<GameLogWatcher> watcher;
  {
    std::lock_guard lock(mutex_);
    watcher = std::move(watcher_);
  }
  if (!watcher) return false;
  watcher->stop();  // joined here, outside the lock, as it winds down
  return true;
}

void GameLogService::close() {
  // Declared outside the block, so the watcher is destroyed after the lock is released.
  std::unique_ptr<GameLogWatcher> watcher;
  {
    std::lock_guard lock(mutex_);
    watcher = std::move(watcher_);
  }
}

bool GameLogService::running() const {
  std::lock_guard lock(mutex_);
  return watcher_ != nullptr;
}

std::string GameLogService::state_block() const {
  std::lock_guard lock(mutex_);
  if (!watcher_) return "";
  return game_state_to_prompt_block(watcher_->get_state());
}

}  // namespace quorix
