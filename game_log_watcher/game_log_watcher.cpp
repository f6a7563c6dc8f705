#include "game_log_watcher/game_log_watcher.h"

#include <system_error>
#include <vector>

#include "support/text.h"

namespace quorix {
namespace fs = std::filesystem;
namespace {

// Bytes asked for at each read; a burst of lines is read in pieces of this size.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;
// Lines read between two checks of the stop event (a few microseconds of work).
constexpr int LINES_BETWEEN_STOP_CHECKS = 32;

std::string display_path(const fs::path& path) {
  std::u8string text = path.u8string();
  return drop_invalid_utf8(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

Json error_event(const std::string& message) {
  return Json{{"type", EVENT_WATCHER_ERROR}, {"message", drop_invalid_utf8(message)}};
}

}  // namespace

GameLogWatcher::GameLogWatcher(Clock& clock, EventCallback on_event, GameLogWatcherOptions options)
    : clock_(clock),
      on_event_(std::move(on_event)),
      options_(std::move(options)),
      parser_([this](Json& event) { emit_lent(event); },
              [this](const Json& fields) { _update_state(fields); }, options_.player_name),
      splitter_(options_.max_line_bytes, &parser_.mark_scanner()) {}

GameLogWatcher::~GameLogWatcher() {
  stop();
  std::lock_guard guard(thread_mutex_);
  if (thread_.joinable()) thread_.join();
}

void GameLogWatcher::start() {
  std::lock_guard guard(thread_mutex_);
  if (started_ || stop_event_.is_set()) return;
  started_ = true;
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void GameLogWatcher::stop() {
  stop_event_.set();
}

bool GameLogWatcher::wait_until_ended_s(double timeout_s) const {
  if (!running_.load()) return true;
  return ended_.wait_for_s(timeout_s);
}

Json GameLogWatcher::get_state() const {
  std::lock_guard guard(lock_);
  return state_;
}

void GameLogWatcher::_update_state(const Json& fields) {
  if (!fields.is_object()) return;
  std::lock_guard guard(lock_);
  for (const auto& [key, value] : fields.items()) state_[key] = value;
}

void GameLogWatcher::_emit(Json event) {
  if (!event.is_object()) return;
  if (!event.contains("ts")) event["ts"] = clock_.now_s();
  deliver(event);
}

void GameLogWatcher::emit_lent(Json& event) {
  // The parser's events are used again for the next event of their kind, and never carry a
  // time stamp of their own: it is added for the call and taken off again, so that it is never
  // mistaken for the next one's.
  if (!event.is_object()) return;
  auto& fields = event.get_ref<Json::object_t&>();
  fields.emplace_back("ts", clock_.now_s());
  deliver(event);
  // The callback sees the event as const: the stamp is still the last field.
  if (!fields.empty() && fields.back().first == "ts") fields.pop_back();
}

void GameLogWatcher::deliver(const Json& event) {
  if (!on_event_) return;
  try {
    on_event_(event);
  } catch (...) {
    // The owner's failure must not end the watching: the next line is read as usual.
  }
}

void GameLogWatcher::run() {
  try {
    std::optional<fs::path> path = options_.log_path;
    std::error_code ec;
    if (path && !fs::exists(*path, ec)) {
      // The player's own choice that is not there (yet): say so rather than a system error.
      _emit(error_event("Game.log introuvable à l'emplacement choisi : " + display_path(*path) +
                        ". Vérifie le chemin dans Système > Journal du jeu (le jeu le crée à "
                        "son premier lancement)."));
    } else if (!path && !(path = find_game_log_path({}, options_.search))) {
      _emit(error_event(game_log_not_found_text(game_log_search_places(options_.search),
                                                options_.search.layout)));
    } else {
      follow(*path);
    }
  } catch (const std::exception& error) {
    _emit(error_event(error.what()));
  } catch (...) {
    _emit(error_event("Erreur inconnue"));
  }
  file_.close();
  running_ = false;
  ended_.set();
}

void GameLogWatcher::follow(const fs::path& path) {
  const std::string shown = display_path(path);
  _emit(Json{{"type", EVENT_WATCHER_STARTED}, {"message", "Surveillance de " + shown}});

  if (const std::error_code error = file_.open(path)) {
    _emit(error_event(error.message() + ": " + shown));
    return;
  }
  std::error_code ec;
  read_offset_ = file_.seek_to_end(ec);
  if (ec) {
    _emit(error_event("Impossible d'aller à la fin du fichier : " + shown));
    return;
  }
  std::uintmax_t last_size = fs::file_size(path, ec);
  if (ec) {
    _emit(error_event(ec.message() + ": " + shown));
    return;
  }

  bool path_missing = false;
  while (!stop_event_.is_set()) {
    // A burst is handled a few lines between two looks at the stop event: the look takes a
    // lock, which would cost as much as parsing the line.
    int lines = 0;
    for (; lines < LINES_BETWEEN_STOP_CHECKS; ++lines) {
      // Most lines hold nothing the parser looks for: unless someone wants to see every line,
      // they are passed over in bulk.
      if (!options_.on_debug_line && !parser_.reads_every_line()) splitter_.skip_unmarked_lines();
      auto line = splitter_.next_line();
      if (!line) break;
      if (options_.on_debug_line) {
        try {
          const std::string_view text = line->text();
          options_.on_debug_line(std::string(text.substr(0, text.size() - 1)));
        } catch (...) {
          // Diagnostics only: a failure there changes nothing to the watching.
        }
      }
      parser_.process_scanned_line(line->utf8, line->marks);
    }
    if (lines > 0) continue;

    if (file_.is_open()) {
      // Read straight into the splitter.
      const std::size_t got = file_.read(splitter_.room(READ_CHUNK_BYTES), READ_CHUNK_BYTES, ec);
      splitter_.commit(got);
      if (got > 0) {
        read_offset_ += got;
        continue;
      }
      if (file_.deleted()) {
        // Let go of it at once: on Windows its name stays taken, and the game cannot create
        // the new log, until the last handle on the deleted one is closed.
        file_.close();
        path_missing = true;
      }
    }

    if (clock_.sleep_s(options_.poll_interval_s, &stop_event_)) break;
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
      // Gone for now (the game is replacing it): the file found there later is a new one.
      if (ec == std::errc::no_such_file_or_directory) path_missing = true;
      continue;
    }
    if (path_missing || !file_.is_open() || size < last_size || size < read_offset_) {
      // Emptied and begun anew, or replaced: read what the path names now from its start.
      // Reopening, rather than going back in the open file, also covers a file that was
      // deleted and created again while this one stayed open.
      FollowedFile fresh;
      if (fresh.open(path)) continue;  // tried again at the next pause
      file_ = std::move(fresh);
      read_offset_ = 0;
      splitter_.reset();
      path_missing = false;
    }
    last_size = size;
  }
}

}  // namespace quorix
