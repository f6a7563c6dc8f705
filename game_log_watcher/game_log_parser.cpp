#include "game_log_watcher/game_log_parser.h"

#include <algorithm>
#include <cstdint>

#include "game_log_watcher/game_log_patterns.h"
#include "game_log_watcher/mark_scanner.h"
#include "game_log_watcher/place_names.h"
#include "game_log_watcher/text_views.h"
#include "support/text.h"

namespace quorix {
namespace {

std::string_view strip_trailing_line_feeds(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

Json nullable(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Events are built field by field: an initializer list would build every value twice.
Json event_of(std::string_view type) {
  Json event(Json::value_t::object);
  auto& fields = event.get_ref<Json::object_t&>();
  fields.reserve(4);  // the largest event has three fields, and the time stamp comes on top
  fields.emplace_back("type", type);
  return event;
}

Json& with(Json& event, std::string_view key, Json value) {
  event.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
  return event;
}

// A group as checked text (empty when it took no part): the boundaries of a match lie between
// characters, so the parts of checked text that it picks out are checked text too.
CheckedUtf8 group_text(CheckedUtf8 subject, const RegexMatchView& match, std::string_view name) {
  CheckedUtf8 none = *subject.substr(0, 0);
  auto text = match.group(name);
  if (!text) return none;
  auto offset = static_cast<std::size_t>(text->data() - subject.text().data());
  return subject.substr(offset, text->size()).value_or(none);
}

CheckedUtf8 strip_trailing_line_feeds(CheckedUtf8 text) {
  std::string_view stripped = strip_trailing_line_feeds(text.text());
  return text.substr(0, stripped.size()).value_or(text);
}

// Keeps the string's storage when it already holds one.
void assign(std::optional<std::string>& target, std::string_view text) {
  if (target) {
    target->assign(text);
  } else {
    target.emplace(text);
  }
}

// Fixed pieces of text that a line must hold for a pattern to have a chance. Most lines of the
// log hold none of them, and the scanner rules them out, all marks in one pass, far faster than
// the regular expressions would. The longer the shortest mark, the faster the scan: so an
// obstruction is looked for by the two endings its pattern allows rather than by the shorter
// "routing from " it begins with, and the handle's mark, the shortest, is left out when the
// handle is known.
enum : std::uint32_t {
  NOTIFICATION_MARK = 1u << 0,
  TARGET_MARK = 1u << 1,
  OBSTRUCTION_MARK = 1u << 2 | 1u << 3,
  ROUTE_MARK = 1u << 4,
  ARRIVAL_MARK = 1u << 5,
  NICKNAME_MARK = 1u << 6,
};

constexpr std::string_view NOTIFICATION = "<SHUDEvent_OnNotification> Added notification \"";
constexpr std::string_view TARGET = "OnPlayerSelectedQuantumTarget|Player has selected point ";
constexpr std::string_view OBSTRUCTING = " Obstructing Entity";
constexpr std::string_view ROUTING_AROUND = " Routing around";
constexpr std::string_view ROUTE = "Successfully calculated route to ";
constexpr std::string_view ARRIVAL = "<Quantum Drive Arrived";
constexpr std::string_view NICKNAME = "nickname=\"";

MarkScanner make_mark_scanner(bool with_nickname) {
  if (with_nickname) {
    return MarkScanner(
        {NOTIFICATION, TARGET, OBSTRUCTING, ROUTING_AROUND, ROUTE, ARRIVAL, NICKNAME});
  }
  return MarkScanner({NOTIFICATION, TARGET, OBSTRUCTING, ROUTING_AROUND, ROUTE, ARRIVAL});
}

// The simplest patterns, matched without the regular-expression engine, which costs more than
// the rest of a marked line's work: each gives exactly what its pattern would.

bool is_identifier_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The identifier of the leftmost `prefix` identifier `suffix` in `text`, as the patterns
// "prefix(?P<id>[A-Za-z0-9_\-]+)suffix" find it, when `suffix` begins with a byte that no
// identifier holds: only the longest run of identifier bytes can be followed by it.
std::optional<std::string_view> identifier_between(std::string_view text, std::string_view prefix,
                                                   std::string_view suffix) {
  for (std::size_t at = text.find(prefix); at != std::string_view::npos;
       at = text.find(prefix, at + 1)) {
    const std::size_t begin = at + prefix.size();
    std::size_t end = begin;
    while (end < text.size() && is_identifier_byte(text[end])) ++end;
    if (end > begin && text.substr(end).starts_with(suffix)) {
      return text.substr(begin, end - begin);
    }
  }
  return std::nullopt;
}

// RE_TARGET_SELECTED.
bool target_selected(std::string_view line) {
  return identifier_between(line, TARGET, " as their destination").has_value();
}

// The destination of RE_ROUTE_CALCULATED.
std::optional<std::string_view> calculated_route(std::string_view line) {
  return identifier_between(line, ROUTE, " fuel estimate");
}

// RE_QUANTUM_ARRIVED, a plain text.
bool quantum_arrived(std::string_view line) {
  return line.find(ARRIVAL) != std::string_view::npos;
}

// The handle of RE_PLAYER_NICKNAME: at the leftmost mark followed by one byte or more, none of
// them a quote, and then a quote (what follows the mark up to the next quote is the only run
// that can be).
std::optional<std::string_view> nickname_in(std::string_view line) {
  for (std::size_t at = line.find(NICKNAME); at != std::string_view::npos;
       at = line.find(NICKNAME, at + 1)) {
    const std::size_t begin = at + NICKNAME.size();
    const std::size_t quote = line.find('"', begin);
    if (quote == std::string_view::npos) return std::nullopt;  // no later mark can close either
    if (quote > begin) return line.substr(begin, quote - begin);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> normalize_player_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string trimmed = trim(*name);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

GameLogParser::GameLogParser(EmitFn emit, UpdateStateFn update_state,
                             std::optional<std::string> player_name, bool departure_detection)
    : emit_(std::move(emit)),
      update_state_(std::move(update_state)),
      player_name_(normalize_player_name(player_name)),
      departure_detection_(departure_detection),
      marks_(make_mark_scanner(!player_name_)) {}

void GameLogParser::emit(Json event) {
  if (emit_) emit_(std::move(event));
}

void GameLogParser::_process_line(std::string_view line) {
  // The patterns work on UTF-8 only. Most lines are ASCII, and hold none of the marks: they are
  // done with here, in two quick passes over their bytes, without going near the regular
  // expressions.
  std::optional<CheckedUtf8> checked = CheckedUtf8::check(line);
  if (checked) {
    process_checked_line(*checked);
    return;
  }
  process_other_line(line, checked);
}

void GameLogParser::process_checked_line(CheckedUtf8 line) {
  if (!pending_notification_ && !departure_detection_) {
    const std::uint32_t found = marks_.scan(line.text());
    if (found != 0) process_marked_line(line, found);
    return;
  }
  process_other_line(line.text(), line);
}

void GameLogParser::process_scanned_line(CheckedUtf8 line, std::uint32_t marks) {
  if (!pending_notification_ && !departure_detection_) {
    if (marks != 0) process_marked_line(line, marks);
    return;
  }
  process_other_line(line.text(), line);
}

void GameLogParser::process_other_line(std::string_view line, std::optional<CheckedUtf8> checked) {
  // Invalid bytes carry nothing worth reading.
  std::string cleaned;
  if (!checked) {
    cleaned = drop_invalid_utf8(line);
    checked = CheckedUtf8::check(cleaned);
    if (!checked) return;
  }
  if (pending_notification_) {
    continue_notification(*checked);
    return;
  }
  const std::uint32_t found = marks_.scan(checked->text());
  if (found != 0 || departure_detection_) process_marked_line(*checked, found);
}

void GameLogParser::process_marked_line(CheckedUtf8 line, std::uint32_t found) {
  if ((found & NOTIFICATION_MARK)) {
    if (auto start = RE_HUD_NOTIFICATION_START().search_view(line)) {
      CheckedUtf8 raw_text = strip_trailing_line_feeds(group_text(line, *start, "text"));
      if (auto close = RE_HUD_NOTIFICATION_CLOSE().match_prefix_view(raw_text)) {
        Json event = event_of(EVENT_HUD_NOTIFICATION);
        emit(std::move(
            with(event, "text", _fix_mojibake(trim_view(close->group("text").value_or(""))))));
      } else {
        pending_notification_.emplace(raw_text.text());
      }
      return;
    }
  }

  if ((found & TARGET_MARK) && target_selected(line.text())) {
    pending_obstruction_label_.reset();
    return;
  }

  if ((found & OBSTRUCTION_MARK)) {
    if (auto m = RE_ROUTE_OBSTRUCTION().search_view(line)) {
      assign(pending_obstruction_label_, trim_view(m->group("label").value_or("")));
      return;
    }
  }

  if ((found & ROUTE_MARK)) {
    if (auto route = calculated_route(line.text())) {
      const std::string_view destination = *route;
      assign(last_route_destination_, destination);
      last_obstruction_label_ = pending_obstruction_label_;
      if (last_route_signature_ && last_route_signature_->first == destination &&
          last_route_signature_->second == pending_obstruction_label_) {
        return;
      }
      // Assigned in place, reusing the strings' storage.
      if (!last_route_signature_) last_route_signature_.emplace();
      last_route_signature_->first.assign(destination);
      last_route_signature_->second = pending_obstruction_label_;
      Json event = event_of(EVENT_ROUTE_SET);
      with(event, "destination", destination);
      emit(std::move(with(event, "obstruction_label", nullable(pending_obstruction_label_))));
      return;
    }
  }

  if (departure_detection_ && RE_QUANTUM_JUMP_ENGAGED().search_view(line)) {
    Json event = event_of(EVENT_JUMP_START);
    with(event, "destination", nullable(last_route_destination_));
    emit(std::move(with(event, "obstruction_label", nullable(last_obstruction_label_))));
    return;
  }

  if ((found & ARRIVAL_MARK) && quantum_arrived(line.text())) {
    Json zone = nullable(last_route_destination_);
    if (update_state_) {
      Json fields(Json::value_t::object);
      update_state_(with(fields, "current_zone", zone));
    }
    Json event = event_of(EVENT_ZONE_CHANGE);
    with(event, "zone", std::move(zone));
    emit(std::move(with(event, "obstruction_label", nullable(last_obstruction_label_))));
    return;
  }

  if ((found & NICKNAME_MARK)) {
    if (auto handle = nickname_in(line.text())) {
      Json event = event_of(EVENT_NICKNAME_DETECTED);
      emit(std::move(with(event, "nickname", *handle)));
    }
  }
}

void GameLogParser::continue_notification(CheckedUtf8 line) {
  // The time stamp goes once, from the very start only.
  CheckedUtf8 continuation = line;
  if (auto stamp = RE_TIMESTAMP().match_prefix_view(line)) {
    if (auto rest = line.substr(stamp->span(0)->end)) continuation = *rest;
  }
  if (auto close = RE_HUD_NOTIFICATION_CLOSE().match_prefix_view(continuation)) {
    std::string text = std::move(*pending_notification_);
    pending_notification_.reset();
    text += '\n';
    text += close->group("text").value_or("");
    Json event = event_of(EVENT_HUD_NOTIFICATION);
    emit(std::move(with(event, "text", _fix_mojibake(trim_view(text)))));
    return;
  }
  *pending_notification_ += '\n';
  *pending_notification_ += strip_trailing_line_feeds(continuation.text());
  auto breaks = std::count(pending_notification_->begin(), pending_notification_->end(), '\n');
  if (breaks > _HUD_NOTIFICATION_MAX_CONTINUATION_LINES) pending_notification_.reset();
}

}  // namespace quorix
