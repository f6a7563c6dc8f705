#include "voice/key_names.h"

#include <algorithm>
#include <set>

#include "platform/key_positions.h"
#include "support/text.h"
#include "voice/voice_texts.h"

namespace quorix::voice {
namespace {

constexpr std::string_view MOUSE_NAMES[] = {"mouseleft", "mouseright", "mousemiddle"};

// What a character typed on a French AZERTY keyboard is as a position name: the key that
// prints it, by its US label ("é" sits where a US keyboard has 2).
struct AzertyChar {
  std::string_view character;
  std::string_view position;
};
constexpr AzertyChar AZERTY_CHARACTERS[] = {
    {"&", "1"}, {"é", "2"}, {"\"", "3"}, {"(", "5"}, {"è", "7"},      {"_", "8"},
    {"ç", "9"}, {"à", "0"}, {")", "-"},  {"^", "["}, {"$", "]"},      {"*", "\\"},
    {"ù", "'"}, {"²", "`"}, {"!", "/"},  {":", "."}, {"<", "iso102"}, {">", "iso102"},
};

// French names of keys, as the panel's key caps and French keyboards print them.
constexpr AzertyChar FRENCH_WORDS[] = {
    {"maj", "shift"},
    {"majuscule", "shift"},
    {"suppr", "delete"},
    {"entrée", "enter"},
    {"entree", "enter"},
    {"échap", "esc"},
    {"echap", "esc"},
    {"espace", "space"},
    {"inser", "insert"},
    {"début", "home"},
    {"debut", "home"},
    {"fin", "end"},
    {"haut", "up"},
    {"bas", "down"},
    {"gauche", "left"},
    {"droite", "right"},
    {"retour", "backspace"},
    {"verrmaj", "capslock"},
    {"verr maj", "capslock"},
    {"pgprec", "pageup"},
    {"pgsuiv", "pagedown"},
    {"impr", "printscreen"},
    {"clicgauche", "mouseleft"},
    {"clic gauche", "mouseleft"},
    {"clicdroit", "mouseright"},
    {"clic droit", "mouseright"},
};

// A letter with an accent and the letter without it.
constexpr AzertyChar ACCENTED[] = {
    {"é", "e"}, {"è", "e"}, {"ê", "e"}, {"ë", "e"}, {"à", "a"}, {"â", "a"},
    {"ç", "c"}, {"ù", "u"}, {"û", "u"}, {"î", "i"}, {"ï", "i"}, {"ô", "o"},
};

const std::set<std::string_view>& position_set() {
  static const std::set<std::string_view> names(position_key_names().begin(),
                                                position_key_names().end());
  return names;
}

bool is_mouse_name(std::string_view name) {
  return std::find(std::begin(MOUSE_NAMES), std::end(MOUSE_NAMES), name) != std::end(MOUSE_NAMES);
}

bool is_profile_modifier(std::string_view name) {
  return name == "ctrl" || name == "control" || name == "shift" || name == "alt" || name == "win" ||
         name == "super" || name == "windows";
}

// Edit distance with transpositions (optimal string alignment), on code points.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> nearest_names(std::string_view name, KeyUse use) {
  std::vector<std::string> out;
  auto add = [&](std::string_view known) {
    if (is_known_key_name(known, use) && std::find(out.begin(), out.end(), known) == out.end())
      out.emplace_back(known);
  };
  for (const AzertyChar& c : AZERTY_CHARACTERS)
    if (c.character == name) add(c.position);
  for (const AzertyChar& c : ACCENTED)
    if (c.character == name) add(c.position);
  for (const AzertyChar& c : FRENCH_WORDS)
    if (c.character == name) add(c.position);
  const std::u32string wanted = utf8_to_u32(name);
  // One character is only near the keys above: any other one-letter key would be a guess.
  if (wanted.size() == 1) return out;
  struct Candidate {
    std::size_t distance;
    bool prefix;
    std::string name;
  };
  std::vector<Candidate> candidates;
  for (const std::string& known : known_key_names(use)) {
    if (std::find(out.begin(), out.end(), known) != out.end()) continue;
    const std::u32string k = utf8_to_u32(known);
    // A one-character name is never close to a word: "bidule" is not near "b".
    if (k.size() == 1) continue;
    const bool prefix = k.size() > wanted.size() && k.compare(0, wanted.size(), wanted) == 0;
    candidates.push_back({edit_distance(wanted, k), prefix, known});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
    if (x.prefix != y.prefix) return x.prefix;
    return x.distance < y.distance;
  });
  for (const Candidate& c : candidates) {
    if (out.size() >= 3) break;
    out.push_back(c.name);
  }
  return out;
}

// The parts of a typed key string, each trimmed and lower-cased; a "+" where it can only be a
// key (a trailing "++", "+++" or the text "+") becomes the plus key's name.
struct SplitParts {
  std::vector<std::string> parts;
  bool plus_read = false;
};

SplitParts split_parts(std::string_view text) {
  SplitParts out;
  const std::string lowered = to_lower(trim(text));
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = lowered.find('+', start);
    tokens.push_back(trim(std::string_view(lowered).substr(start, plus - start)));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // Two empty pieces in a row mean a "+" stood where a name belongs: "ctrl++", "+", "ctrl+++a".
  // A lone empty piece is a doubled or trailing separator and is ignored ("a++b" is a+b).
  std::size_t empties = 0;
  auto close_run = [&] {
    if (empties >= 2) {
      out.parts.emplace_back(PLUS_KEY_NAME);
      out.plus_read = true;
    }
    empties = 0;
  };
  for (const std::string& t : tokens) {
    if (t.empty()) {
      ++empties;
      continue;
    }
    close_run();
    out.parts.push_back(t);
  }
  close_run();
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

const std::vector<std::string_view>& position_key_names() {
  // The portable table of positions is the one list of names: the views point into it.
  static const std::vector<std::string> owned = all_key_names();
  static const std::vector<std::string_view> names(owned.begin(), owned.end());
  return names;
}

bool is_known_key_name(std::string_view name, KeyUse use) {
  switch (use) {
    case KeyUse::Command:
      return position_set().count(name) > 0 || is_mouse_name(name);
    case KeyUse::ListenHotkey:
      return (name.find(' ') == std::string_view::npos && position_set().count(name) > 0) ||
             is_mouse_name(name);
    case KeyUse::ProfileHotkey:
      // One character is the layout's business; longer names are the facility's own words.
      return length_cp(name) == 1 ||
             (length_cp(name) > 1 && !is_mouse_name(name) && position_set().count(name) > 0);
  }
  return false;
}

std::vector<std::string> known_key_names(KeyUse use) {
  std::vector<std::string> out;
  for (std::string_view n : position_key_names()) {
    if (is_known_key_name(n, use)) out.emplace_back(n);
  }
  if (use != KeyUse::ProfileHotkey)
    out.insert(out.end(), std::begin(MOUSE_NAMES), std::end(MOUSE_NAMES));
  return out;
}

KeyStringCheck check_key_string(std::string_view text, KeyUse use) {
  KeyStringCheck check;
  SplitParts split = split_parts(text);
  if (split.parts.empty()) {
    check.error = NO_KEY_GIVEN_TEXT;
    return check;
  }
  if (use == KeyUse::ListenHotkey) {
    // The listen hotkey is split on "+" without trimming: no blanks around the names.
    for (std::string& p : split.parts) {
      if (p.find(' ') == std::string::npos) continue;
      std::string compact;
      for (char c : p)
        if (c != ' ') compact += c;
      if (position_set().count(compact)) p = compact;
    }
  }
  check.keys = join(split.parts, "+");
  if (split.plus_read) {
    check.notes.push_back(PLUS_READ_AS_NUMPAD_TEXT);
  }
  if (use == KeyUse::ProfileHotkey) {
    for (std::size_t i = 0; i + 1 < split.parts.size(); ++i) {
      if (!is_profile_modifier(split.parts[i])) {
        check.error = not_a_modifier_text(split.parts[i]);
        return check;
      }
    }
  }
  std::set<std::string> seen;
  for (const std::string& part : split.parts) {
    if (is_known_key_name(part, use) || !seen.insert(part).second) continue;
    check.unknown.push_back({part, nearest_names(part, use)});
  }
  return check;
}

std::string key_check_message(const KeyStringCheck& check) {
  if (!check.error.empty()) return check.error;
  if (check.unknown.empty()) return "";
  std::string out;
  for (const UnknownKeyName& u : check.unknown) {
    if (!out.empty()) out += " ";
    out += unknown_key_text(u.name, u.nearest);
  }
  return out;
}

}  // namespace quorix::voice
