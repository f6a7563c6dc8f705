#pragma once
// Turns the lines of the game's log, one at a time and in file order, into game events.
//
// A line yields at most one event. The parser reports through two callbacks: `emit` receives
// each event (a mapping with "type" and its fields; the caller stamps the time), and
// `update_state` receives the game-state fields to change (only "current_zone"). It keeps a
// little memory between lines (a notification spread over several lines, the last route) and
// is used by one thread at a time.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "game_log_watcher/mark_scanner.h"
#include "support/json.h"
#include "support/regex.h"

namespace quorix {

// Event kinds.
inline constexpr std::string_view EVENT_WATCHER_STARTED = "watcher_started";
inline constexpr std::string_view EVENT_WATCHER_ERROR = "watcher_error";
inline constexpr std::string_view EVENT_HUD_NOTIFICATION = "hud_notification";
inline constexpr std::string_view EVENT_ROUTE_SET = "route_set";
inline constexpr std::string_view EVENT_JUMP_START = "jump_start";
inline constexpr std::string_view EVENT_ZONE_CHANGE = "zone_change";
inline constexpr std::string_view EVENT_NICKNAME_DETECTED = "nickname_detected";

// A notification that has gathered more line breaks than this without closing is dropped.
inline constexpr int _HUD_NOTIFICATION_MAX_CONTINUATION_LINES = 6;
// Departures are not announced: the game's departure lines are too unreliable.
inline constexpr bool DEPARTURE_DETECTION_ENABLED = false;

class GameLogParser {
 public:
  // The event is lent for the call: the parser fills the same object again for the next event
  // of its kind, so that a burst of events allocates nothing. A receiver copies what it keeps;
  // it may change the event during the call (the parser builds it again then).
  using EmitFn = std::function<void(Json& event)>;
  using UpdateStateFn = std::function<void(const Json& fields)>;

  // `player_name`: the player's handle when known (blank counts as unknown); while it is
  // unknown, handles found in the log are reported.
  GameLogParser(EmitFn emit, UpdateStateFn update_state,
                std::optional<std::string> player_name = std::nullopt,
                bool departure_detection = DEPARTURE_DETECTION_ENABLED);

  // One line as read, with its line feed. Never throws on any text.
  void _process_line(std::string_view line);
  // The same for a line whose UTF-8 is known to be valid (the watcher's splitter checks every
  // line as it cuts it): spares the second check.
  void process_checked_line(CheckedUtf8 line);
  // The same for a checked line whose marks (those of mark_scanner()) are already known, as
  // scan() gives them: the watcher's splitter scans a whole read at once.
  void process_scanned_line(CheckedUtf8 line, std::uint32_t marks);

  // Whether lines without any mark matter now (a notification is open, or departures are
  // looked for); when not, such lines can be passed over unread.
  bool reads_every_line() const {
    return pending_notification_.has_value() || departure_detection_;
  }

  // The fixed texts that a line must hold for some pattern to have a chance.
  const MarkScanner& mark_scanner() const { return marks_; }

  const std::optional<std::string>& player_name() const { return player_name_; }

 private:
  using RouteSignature = std::pair<std::string, std::optional<std::string>>;

  // Lines that are not UTF-8 (`checked` is none), or come while a notification is open, or
  // while departures are looked for.
  void process_other_line(std::string_view line, std::optional<CheckedUtf8> checked);
  // Lines that hold some of the marks `found` (the rare ones), and every line while departures
  // are looked for.
  void process_marked_line(CheckedUtf8 line, std::uint32_t found);
  void continue_notification(CheckedUtf8 line);
  void emit(Json& event);
  void emit_notification(std::string text);
  // The fields of `slot` as an event of kind `type` with `keys` after "type", in order (values
  // left as they were when it was already such an event).
  static Json::object_t& event_slot(Json& slot, std::string_view type,
                                    std::initializer_list<std::string_view> keys);

  EmitFn emit_;
  UpdateStateFn update_state_;
  std::optional<std::string> player_name_;
  bool departure_detection_ = false;
  MarkScanner marks_;  // the fixed texts that the patterns need (see the .cpp)

  std::optional<std::string> pending_notification_;
  std::optional<RouteSignature> last_route_signature_;
  std::optional<std::string> pending_obstruction_label_;
  std::optional<std::string> last_route_destination_;
  std::optional<std::string> last_obstruction_label_;

  // The events lent to `emit`, one per kind, and the state change lent to `update_state`.
  Json notification_event_;
  Json route_event_;
  Json jump_event_;
  Json zone_event_;
  Json nickname_event_;
  Json zone_state_;
};

// A handle trimmed; empty or blank gives none.
std::optional<std::string> normalize_player_name(const std::optional<std::string>& name);

}  // namespace quorix
