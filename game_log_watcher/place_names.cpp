/*
 * Builds the text shown or spoken for a place. A non-empty obstruction label decides the name
 * first, through the planet table or as it stands; otherwise the raw identifier is cleaned in
 * stages, and a known alias or a matching location pattern ends that work early. Both table
 * lookups need keys normalised the way the tables are written. The encoding repair stands apart
 * and works directly on bytes.
 */
#include "game_log_watcher/place_names.h"

#include "game_log_watcher/game_log_patterns.h"
#include "support/regex.h"
#include "support/text.h"

namespace quorix {
namespace {

const Regex& underscore_hyphen_runs() {
  static const Regex regex(portable_pattern(R"re([_\-]+)re"));
  return regex;
}

const Regex& white_space_runs() {
  static const Regex regex(portable_pattern(R"re(\s+)re"));
  return regex;
}

// Needs the underscore and at least six digits at the end: _123456 goes, while _12345 stays part
// of the name.
const Regex& trailing_long_number() {
  static const Regex regex(portable_pattern(R"re(_\d{6,}$)re"));
  return regex;
}

const Regex& leading_mission_qt() {
  static const Regex regex(portable_pattern(R"re(^MISSION_QT_)re"));
  return regex;
}

template <std::size_t N>
std::optional<std::string_view> look_up(
    const std::pair<std::string_view, std::string_view> (&table)[N], std::string_view key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return std::nullopt;
}

bool is_strip_char(char32_t c) {
  return c == U'_' || is_blank(c);
}

std::string strip_underscores_and_blanks(std::string_view text) {
  std::u32string wide = utf8_to_u32(text);
  std::size_t begin = 0, end = wide.size();
  while (begin < end && is_strip_char(wide[begin])) ++begin;
  while (end > begin && is_strip_char(wide[end - 1])) --end;
  return u32_to_utf8(std::u32string_view(wide).substr(begin, end - begin));
}

}  // namespace

std::string _fix_mojibake(std::string_view text) {
  if (text.empty()) return std::string(text);
  // In UTF-8, the characters up to U+00FF are the ASCII bytes and the pairs C2 xx and C3 xx;
  // any other byte is either a character above U+00FF or not UTF-8, and both leave the text
  // as it is.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      if ((byte != 0xC2 && byte != 0xC3) || i + 1 == text.size()) return std::string(text);
      auto next = static_cast<unsigned char>(text[++i]);
      if ((next & 0xC0) != 0x80) return std::string(text);
      // Two bytes fold back into one: for é stored as C3 83 C2 A9, the pairs give C3 and then A9,
      // which together are é again.
      byte = static_cast<unsigned char>((byte & 0x1F) << 6 | (next & 0x3F));
    }
    bytes[length++] = static_cast<char>(byte);
  }
  bytes.resize(length);
  // An é that was right already (C3 A9) folds to the lone byte E9, which is not UTF-8, so the
  // original comes back.
  if (!CheckedUtf8::check(bytes)) return std::string(text);
  return bytes;
}

std::string _normalize_for_alias_lookup(std::string_view raw_id) {
  std::string text = to_lower(raw_id);
  // Blanks around a run, as in "a _ b", leave several in a row here; the next pass merges them.
  text = underscore_hyphen_runs().replace_all(text, " ");
  text = white_space_runs().replace_all(text, " ");
  return trim(text);
}

std::optional<std::string> _humanize_destination(const std::optional<std::string>& raw_id) {
  if (!raw_id || raw_id->empty()) return raw_id;
  // Text that is not UTF-8 cannot be searched; its invalid bytes carry no name anyway.
  std::string id = is_valid_utf8(*raw_id) ? *raw_id : drop_invalid_utf8(*raw_id);

  std::string bare = strip_underscores_and_blanks(RE_OBJECT_CONTAINER_PREFIX().replace_all(id, ""));
  if (auto alias = look_up(KNOWN_LOCATION_ALIASES, _normalize_for_alias_lookup(bare))) {
    return std::string(*alias);
  }
  if (auto m = RE_OOC_LOCATION().match_prefix(bare)) {
    return m->group("body").value_or("") + " (système " + m->group("system").value_or("") + ")";
  }
  // Both patterns look for underscores, so they run before the loop turns those into blanks:
  // MISSION_QT_Foo_Bar_1234567 becomes Foo_Bar and then Foo Bar.
  std::string name = trailing_long_number().replace_all(bare, "");
  name = leading_mission_qt().replace_all(name, "");
  for (char& c : name) {
    if (c == '_') c = ' ';
  }
  return trim(name);
}

std::optional<std::string> _resolve_destination_label(
    const std::optional<std::string>& raw_destination,
    const std::optional<std::string>& obstruction_label) {
  if (obstruction_label && !obstruction_label->empty()) {
    std::string label = trim(*obstruction_label);
    std::string key;
    // Dropping the blanks inside the label too lets "Arc Corp" reach the key arccorp and give
    // Baijini Point; a label without a station keeps its trimmed form, case included.
    for (char32_t c : to_lower(utf8_to_u32(label))) {
      if (!is_blank(c)) key += u32_to_utf8(std::u32string(1, c));
    }
    if (auto station = look_up(STATION_BY_PLANET, key)) return std::string(*station);
    return label;
  }
  return _humanize_destination(raw_destination);
}

}  // namespace quorix
