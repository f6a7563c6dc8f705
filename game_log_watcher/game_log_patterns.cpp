/*
 * Supplies the log's regular expressions through accessor functions. Each accessor keeps its
 * pattern in a function-local static, so it is compiled on the first call, once even when threads
 * race, and later calls return the same object. Pattern text passes through compile(), which has
 * portable_pattern() rewrite it first.
 */
#include "game_log_watcher/game_log_patterns.h"

namespace quorix {

std::string portable_pattern(std::string_view pattern) {
  // PCRE accepts this line-break setting only at the very start of a pattern.
  std::string out = "(*LF)";
  out.reserve(pattern.size() + 32);
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      char next = pattern[i + 1];
      if (next == 's' && !in_class) {
        out += WHITE_SPACE_CLASS;
      } else if (next == 's') {
        // Inside a class the extra members are added as plain ranges.
        out += "\\s\\x{1c}-\\x{1f}\\x{85}";
      } else {
        // An escape is copied as a pair, so "\[" opens no class and the "s" after an escaped
        // backslash is not taken for "\s".
        out += c;
        out += next;
      }
      ++i;
      continue;
    }
    if (c == '[' && !in_class) {
      in_class = true;
      out += c;
      // A "]" or "^]" right after the opening bracket is a member, not the end.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c == ']' && in_class) in_class = false;
    out += c;
  }
  return out;
}

namespace {

Regex compile(std::string_view pattern, bool case_insensitive = false) {
  Regex::Options options;
  options.case_insensitive = case_insensitive;
  return Regex(portable_pattern(pattern), options);
}

}  // namespace

const Regex& RE_TIMESTAMP() {
  static const Regex regex = compile(R"re(^<([\d\-T:.Z]+)>)re");
  return regex;
}

const Regex& RE_HUD_NOTIFICATION_START() {
  static const Regex regex =
      compile(R"re(<SHUDEvent_OnNotification> Added notification "(?P<text>.*)$)re");
  return regex;
}

const Regex& RE_HUD_NOTIFICATION_CLOSE() {
  // The lazy text ends at the first quote followed by a bracketed number, so inner quotes survive:
  // say "hi" now" [12] gives say "hi" now.
  static const Regex regex = compile(R"re(^(?P<text>.*?)"\s*\[\d+\])re");
  return regex;
}

const Regex& RE_TARGET_SELECTED() {
  static const Regex regex = compile(
      R"re(OnPlayerSelectedQuantumTarget\|Player has selected point (?P<destination>[A-Za-z0-9_\-]+) as their destination)re");
  return regex;
}

const Regex& RE_ROUTE_OBSTRUCTION() {
  static const Regex regex =
      compile(R"re(routing from .+? to (?P<label>.+?) (?:Obstructing Entity|Routing around))re");
  return regex;
}

const Regex& RE_ROUTE_CALCULATED() {
  static const Regex regex = compile(
      R"re(Successfully calculated route to (?P<destination>[A-Za-z0-9_\-]+) fuel estimate)re");
  return regex;
}

const Regex& RE_QUANTUM_JUMP_ENGAGED() {
  static const Regex regex =
      compile(R"re((RequestQuantumTravel|OnQuantumDriveEngaged|QuantumTravel.*Engag))re");
  return regex;
}

const Regex& RE_QUANTUM_ARRIVED() {
  static const Regex regex = compile(R"re(<Quantum Drive Arrived)re");
  return regex;
}

const Regex& RE_PLAYER_NICKNAME() {
  // At least one character is required, so nickname="" does not match.
  static const Regex regex = compile(R"re(nickname="(?P<nickname>[^"]+)")re");
  return regex;
}

const Regex& RE_OBJECT_CONTAINER_PREFIX() {
  // The separators are optional and may repeat: in "ObjectContainer__abc" the match covers
  // everything before "abc".
  static const Regex regex = compile(R"re(objectcontainer[_\s]*)re", true);
  return regex;
}

const Regex& RE_OOC_LOCATION() {
  // "OOC_Abc_2b_Def" gives system "Abc" and body "Def"; a further underscore in the body prevents
  // a match.
  static const Regex regex =
      compile(R"re(^OOC_(?P<system>[A-Za-z]+)_\d+[a-z]?_(?P<body>[A-Za-z0-9]+)$)re");
  return regex;
}

}  // namespace quorix
