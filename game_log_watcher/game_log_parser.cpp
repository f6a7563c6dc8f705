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

// `value` set to `text`, reusing the storage of the string it holds.
void set_text(Json& value, std::string_view text) {
  if (value.is_string()) {
    value.get_ref<std::string&>().assign(text);
  } else {
    value = text;
  }
}

void set_text(Json& value, std::string&& text) {
  if (value.is_string()) {
    value.get_ref<std::string&>() = std::move(text);
  } else {
    value = std::move(text);
  }
}

// The value of the field at `index`, in order (the object keeps its fields in a vector).
Json& value_at(Json::object_t& fields, std::size_t index) {
  return (fields.begin() + static_cast<std::ptrdiff_t>(index))->second;
}

void set_nullable(Json& value, const std::optional<std::string>& text) {
  if (text) {
    set_text(value, std::string_view(*text));
  } else {
    value = nullptr;
  }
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

// The span of the text of RE_HUD_NOTIFICATION_START: what follows the leftmost mark whose rest
// of the line holds no line feed, or only a final one ("." stops at a line feed, and "$"
// matches at the end or before a final line feed).
std::optional<std::pair<std::size_t, std::size_t>> notification_start(std::string_view line) {
  std::size_t from = 0;
  for (std::size_t at = line.find(NOTIFICATION, from); at != std::string_view::npos;
       at = line.find(NOTIFICATION, from)) {
    const std::size_t begin = at + NOTIFICATION.size();
    const std::size_t feed = line.find('\n', begin);
    if (feed == std::string_view::npos) return std::pair(begin, line.size() - begin);
    if (feed + 1 == line.size()) return std::pair(begin, feed - begin);
    // Every mark that begins before this line feed has it in its rest.
    from = feed + 1;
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

Json::object_t& GameLogParser::event_slot(Json& slot, std::string_view type,
                                          std::initializer_list<std::string_view> keys) {
  // Built once per kind; built again only if a receiver changed it.
  bool intact = slot.is_object() && slot.size() == keys.size() + 1;
  if (intact) {
    auto field = slot.get_ref<const Json::object_t&>().begin();
    intact = field->first == "type" && field->second.is_string() &&
             field->second.get_ref<const std::string&>() == type;
    for (auto key : keys) intact = intact && (++field)->first == key;
  }
  if (!intact) {
    slot = Json(Json::value_t::object);
    auto& fields = slot.get_ref<Json::object_t&>();
    fields.reserve(keys.size() + 2);  // and the time stamp, on top, while it is delivered
    fields.emplace_back("type", type);
    for (auto key : keys) fields.emplace_back(key, nullptr);
  }
  return slot.get_ref<Json::object_t&>();
}

void GameLogParser::emit(Json& event) {
  if (emit_) emit_(event);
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
    if (auto start = notification_start(line.text())) {
      // The span lies between ASCII bytes: it cuts no character.
      CheckedUtf8 raw_text = line.substr(start->first, start->second).value_or(line);
      if (auto close = RE_HUD_NOTIFICATION_CLOSE().match_prefix_view(raw_text)) {
        emit_notification(_fix_mojibake(trim_view(close->group("text").value_or(""))));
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
      auto& fields =
          event_slot(route_event_, EVENT_ROUTE_SET, {"destination", "obstruction_label"});
      set_text(value_at(fields, 1), destination);
      set_nullable(value_at(fields, 2), pending_obstruction_label_);
      emit(route_event_);
      return;
    }
  }

  if (departure_detection_ && RE_QUANTUM_JUMP_ENGAGED().search_view(line)) {
    auto& fields = event_slot(jump_event_, EVENT_JUMP_START, {"destination", "obstruction_label"});
    set_nullable(value_at(fields, 1), last_route_destination_);
    set_nullable(value_at(fields, 2), last_obstruction_label_);
    emit(jump_event_);
    return;
  }

  if ((found & ARRIVAL_MARK) && quantum_arrived(line.text())) {
    if (update_state_) {
      if (!zone_state_.is_object() || zone_state_.size() != 1 ||
          !zone_state_.contains("current_zone")) {
        zone_state_ = Json{{"current_zone", nullptr}};
      }
      set_nullable(zone_state_.begin().value(), last_route_destination_);
      update_state_(zone_state_);
    }
    auto& fields = event_slot(zone_event_, EVENT_ZONE_CHANGE, {"zone", "obstruction_label"});
    set_nullable(value_at(fields, 1), last_route_destination_);
    set_nullable(value_at(fields, 2), last_obstruction_label_);
    emit(zone_event_);
    return;
  }

  if ((found & NICKNAME_MARK)) {
    if (auto handle = nickname_in(line.text())) {
      auto& fields = event_slot(nickname_event_, EVENT_NICKNAME_DETECTED, {"nickname"});
      set_text(value_at(fields, 1), *handle);
      emit(nickname_event_);
    }
  }
}

void GameLogParser::emit_notification(std::string text) {
  auto& fields = event_slot(notification_event_, EVENT_HUD_NOTIFICATION, {"text"});
  set_text(value_at(fields, 1), std::move(text));
  emit(notification_event_);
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
    emit_notification(_fix_mojibake(trim_view(text)));
    return;
  }
  *pending_notification_ += '\n';
  *pending_notification_ += strip_trailing_line_feeds(continuation.text());
  auto breaks = std::count(pending_notification_->begin(), pending_notification_->end(), '\n');
  if (breaks > _HUD_NOTIFICATION_MAX_CONTINUATION_LINES) pending_notification_.reset();
}

}  // namespace quorix
