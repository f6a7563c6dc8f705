#pragma once
// Turning the technical identifiers of the game's log into names that can be shown and spoken,
// and repairing text that was UTF-8 read as Latin-1.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorix {

// Normalised identifier (see _normalize_for_alias_lookup) to the name of the place.
inline constexpr std::pair<std::string_view, std::string_view> KNOWN_LOCATION_ALIASES[] = {
    {"rs ext cru leo1", "Seraphim Station"},
};

// Planet key (lower case, no blanks) to the name of its main station.
inline constexpr std::pair<std::string_view, std::string_view> STATION_BY_PLANET[] = {
    {"hurston", "Everus Harbor"},
    {"crusader", "Seraphim Station"},
    {"arccorp", "Baijini Point"},
    {"microtech", "Port Tressler"},
};

// Undoes one pass of UTF-8 bytes read as Latin-1 ("terminÃ©" becomes "terminé"). Text that
// holds a character above U+00FF, or whose bytes do not form UTF-8, comes back unchanged.
std::string _fix_mojibake(std::string_view text);

// Lower case; runs of "_" and "-" become one blank; runs of white space become one blank;
// trimmed.
std::string _normalize_for_alias_lookup(std::string_view raw_id);

// A speakable name for a destination identifier. Null or empty comes back unchanged.
std::optional<std::string> _humanize_destination(const std::optional<std::string>& raw_id);

// The name to show and speak for a destination: the station of a planet named by the
// obstruction label, the label itself, or the humanised identifier. May be null or empty.
std::optional<std::string> _resolve_destination_label(
    const std::optional<std::string>& raw_destination,
    const std::optional<std::string>& obstruction_label = std::nullopt);

}  // namespace quorix
