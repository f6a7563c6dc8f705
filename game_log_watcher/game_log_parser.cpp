#include "game_log_watcher/game_log_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "game_log_watcher/game_log_patterns.h"
#include "game_log_watcher/mark_scanner.h"
#include "game_log_watcher/place_names.h"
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

// Fixed pieces of text that a line must hold for a pattern to have a chance. Most lines of the
// log hold none of them, and a skipping substring search rules them out far faster than the
// regular expressions would; the scanner finds all of them in one pass.
enum : std::uint32_t {
  NOTIFICATION_MARK = 1u << 0,
  TARGET_MARK = 1u << 1,
  OBSTRUCTION_MARK = 1u << 2,
  ROUTE_MARK = 1u << 3,
  ARRIVAL_MARK = 1u << 4,
};

const MarkScanner& marks() {
  static const MarkScanner scanner({
      "<SHUDEvent_OnNotification> Added notification \"",
      "OnPlayerSelectedQuantumTarget|Player has selected point ",
      "routing from ",
      "Successfully calculated route to ",
      "<Quantum Drive Arrived",
  });
  return scanner;
}

// The handle's mark is short, which would slow the scanner down for all the others; its "="
// is rare enough for a plain byte search.
bool holds_nickname_mark(std::string_view line) {
  constexpr std::string_view NAME = "nickname";
  for (std::size_t eq = line.find('='); eq != std::string_view::npos; eq = line.find('=', eq + 1)) {
    if (eq >= NAME.size() && eq + 1 < line.size() && line[eq + 1] == '"' &&
        line.substr(eq - NAME.size(), NAME.size()) == NAME) {
      return true;
    }
  }
  return false;
}

// True when every byte is ASCII (then the text is UTF-8 with nothing to check further).
bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ULL) == 0;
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
      departure_detection_(departure_detection) {}

void GameLogParser::emit(Json event) {
  if (emit_) emit_(std::move(event));
}

void GameLogParser::_process_line(std::string_view raw_line) {
  // The patterns work on UTF-8 only; invalid bytes carry nothing worth reading.
  std::string cleaned;
  std::string_view line = raw_line;
  if (!is_ascii(line) && !is_valid_utf8(line)) {
    cleaned = drop_invalid_utf8(raw_line);
    line = cleaned;
  }

  if (_pending_notification) {
    continue_notification(line);
    return;
  }

  const std::uint32_t found = marks().scan(line);

  if ((found & NOTIFICATION_MARK)) {
    if (auto start = RE_HUD_NOTIFICATION_START().search(line)) {
      std::string raw_text(strip_trailing_line_feeds(start->group("text").value_or("")));
      if (auto close = RE_HUD_NOTIFICATION_CLOSE().match_prefix(raw_text)) {
        emit(Json{{"type", EVENT_HUD_NOTIFICATION},
                  {"text", _fix_mojibake(trim(close->group("text").value_or("")))}});
      } else {
        _pending_notification = std::move(raw_text);
      }
      return;
    }
  }

  if ((found & TARGET_MARK) && RE_TARGET_SELECTED().contains(line)) {
    _pending_obstruction_label.reset();
    return;
  }

  if ((found & OBSTRUCTION_MARK)) {
    if (auto m = RE_ROUTE_OBSTRUCTION().search(line)) {
      _pending_obstruction_label = trim(m->group("label").value_or(""));
      return;
    }
  }

  if ((found & ROUTE_MARK)) {
    if (auto m = RE_ROUTE_CALCULATED().search(line)) {
      std::string destination = m->group("destination").value_or("");
      _last_route_destination = destination;
      _last_obstruction_label = _pending_obstruction_label;
      RouteSignature signature{destination, _pending_obstruction_label};
      if (_last_route_signature && *_last_route_signature == signature) return;
      _last_route_signature = signature;
      emit(Json{{"type", EVENT_ROUTE_SET},
                {"destination", destination},
                {"obstruction_label", nullable(_pending_obstruction_label)}});
      return;
    }
  }

  if (departure_detection_ && RE_QUANTUM_JUMP_ENGAGED().contains(line)) {
    emit(Json{{"type", EVENT_JUMP_START},
              {"destination", nullable(_last_route_destination)},
              {"obstruction_label", nullable(_last_obstruction_label)}});
    return;
  }

  if ((found & ARRIVAL_MARK) && RE_QUANTUM_ARRIVED().contains(line)) {
    Json zone = nullable(_last_route_destination);
    if (update_state_) update_state_(Json{{"current_zone", zone}});
    emit(Json{{"type", EVENT_ZONE_CHANGE},
              {"zone", zone},
              {"obstruction_label", nullable(_last_obstruction_label)}});
    return;
  }

  if (!player_name_ && holds_nickname_mark(line)) {
    if (auto m = RE_PLAYER_NICKNAME().search(line)) {
      emit(
          Json{{"type", EVENT_NICKNAME_DETECTED}, {"nickname", m->group("nickname").value_or("")}});
    }
  }
}

void GameLogParser::continue_notification(std::string_view line) {
  std::string continuation = RE_TIMESTAMP().replace_all(line, "");
  if (auto close = RE_HUD_NOTIFICATION_CLOSE().match_prefix(continuation)) {
    std::string text = *_pending_notification + "\n" + close->group("text").value_or("");
    _pending_notification.reset();
    emit(Json{{"type", EVENT_HUD_NOTIFICATION}, {"text", _fix_mojibake(trim(text))}});
    return;
  }
  *_pending_notification += '\n';
  *_pending_notification += strip_trailing_line_feeds(continuation);
  auto breaks = std::count(_pending_notification->begin(), _pending_notification->end(), '\n');
  if (breaks > _HUD_NOTIFICATION_MAX_CONTINUATION_LINES) _pending_notification.reset();
}

}  // namespace quorix
