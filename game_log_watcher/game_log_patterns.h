#pragma once
// The regular expressions that recognise the lines of the game's log, compiled once.
//
// They are written in the common Perl/Python syntax. Two details are pinned down so that they
// behave the same everywhere: "$" and "." treat only a line feed as a line break, and "\s"
// covers every white-space character (including the information separators U+001C..U+001F
// and NEL, which the library's Unicode "\s" leaves out).
#include <string>
#include <string_view>

#include "support/regex.h"

namespace quorix {

// "\s" as a character class that matches every Unicode white-space character.
inline constexpr std::string_view WHITE_SPACE_CLASS = "[\\s\\x{1c}-\\x{1f}\\x{85}]";

// `pattern` with each "\s" outside a character class replaced by WHITE_SPACE_CLASS, and
// line feed made the only line break.
std::string portable_pattern(std::string_view pattern);

const Regex& RE_TIMESTAMP();
const Regex& RE_HUD_NOTIFICATION_START();
const Regex& RE_HUD_NOTIFICATION_CLOSE();
const Regex& RE_TARGET_SELECTED();
const Regex& RE_ROUTE_OBSTRUCTION();
const Regex& RE_ROUTE_CALCULATED();
const Regex& RE_QUANTUM_JUMP_ENGAGED();
const Regex& RE_QUANTUM_ARRIVED();
const Regex& RE_PLAYER_NICKNAME();
const Regex& RE_OBJECT_CONTAINER_PREFIX();
const Regex& RE_OOC_LOCATION();

}  // namespace quorix
