/*
 * Turns a list of voice commands and section titles into a semicolon-separated CSV text and reads
 * such a text back. Reading strips the byte-order mark, guesses the separator, splits the text
 * into rows, settles which column means what, and then builds one item per usable row. A problem
 * with the whole text sets `error` and ends the reading. A problem with one row adds a note with
 * its line number, either to `skipped`, when the row is dropped, or to `warnings`, when it is kept
 * with a corrected value.
 */
#include "settings/command_csv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "settings/settings_texts.h"
#include "support/text.h"
#include "support/value_conv.h"
#include "voice/command_list.h"
#include "voice/key_names.h"

namespace quorix::settings {
namespace {

// The mark lets spreadsheet programs recognise UTF-8, so that accented letters open correctly.
constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr char SEPARATOR = ';';
constexpr std::string_view SYNONYM_SEPARATOR = "|";

enum class Column { Type, Phrase, Synonyms, Keys, Hold, Count, Delay };

// ---- Writing -----------------------------------------------------------------------------

// A cell that starts like a formula (=, +, -, @, a tab or a carriage return) would be run by a
// spreadsheet that opens the file; an apostrophe in front keeps it text.
std::string guard_formula(std::string cell) {
  if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos)
    cell.insert(cell.begin(), '\'');
  return cell;
}

// The apostrophe is added before the quoting, so it ends up inside the quotes. Inner quotes are
// doubled: a"b is written as "a""b". The ";" in the search has to stay equal to SEPARATOR, or
// cells holding the separator would break into two.
std::string cell(std::string text) {
  text = guard_formula(std::move(text));
  const bool quote = text.find_first_of(";\"\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string text_of(const Json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string delay_text(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
  std::string text = buffer;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

void add_row(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += SEPARATOR;
    out += cell(cells[i]);
  }
  out += "\r\n";
}

// ---- Reading -----------------------------------------------------------------------------

struct Row {
  // The line of the text, counted from 1, where the row starts. Quoted cells may hold line breaks
  // and blank lines are dropped, so it can differ from the row's index.
  std::size_t line = 0;
  std::vector<std::string> cells;
};

// Counts the candidates outside quotes on the first line. A doubled quote flips `quoted` twice and
// so changes nothing. On a tie max_element returns the first, so ";" wins over "," and "," over a
// tab. With none found, as in a one-column list, SEPARATOR is used.
char detect_separator(std::string_view text) {
  std::size_t counts[3] = {0, 0, 0};
  const char candidates[3] = {';', ',', '\t'};
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) break;
    for (int i = 0; i < 3; ++i)
      if (!quoted && c == candidates[i]) ++counts[i];
  }
  const auto* best = std::max_element(std::begin(counts), std::end(counts));
  return *best == 0 ? SEPARATOR : candidates[best - std::begin(counts)];
}

// Goes through the text once, in or out of quotes. For a;"b;""c"""; with ";" as separator it gives
// three cells: a, then b;"c", then an empty one, because a separator after the last text opens a
// new cell.
std::vector<Row> split_rows(std::string_view text, char sep) {
  std::vector<Row> rows;
  Row row;
  std::string current;
  bool quoted = false;
  bool any = false;  // the row holds something (a separator counts)
  std::size_t line = 1;
  row.line = 1;
  auto end_row = [&] {
    row.cells.push_back(std::move(current));
    current.clear();
    // A blank line leaves one empty cell and `any` false, so it is dropped. A line with just a
    // separator is kept.
    if (any || !row.cells.front().empty()) rows.push_back(std::move(row));
    row = Row{};
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') ++line;
        current += c;
      }
      continue;
    }
    // A quote opens a quoted cell only when nothing but blanks stands before it, and those blanks
    // are dropped. In ab"c the quote is ordinary text.
    if (c == '"' && trim(std::string_view(current)).empty()) {
      current.clear();
      quoted = true;
      any = true;
    } else if (c == sep) {
      row.cells.push_back(std::move(current));
      current.clear();
      any = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // The order matters: end_row stores the finished row with its own start line and resets
      // `row`, and only then does the new row get the next line number.
      end_row();
      ++line;
      row.line = line;
    } else {
      current += c;
    }
  }
  // Keeps a last row that has no line break after it, while a text that ends with a break adds no
  // empty row.
  if (!current.empty() || any) end_row();
  return rows;
}

// Undoes guard_formula: "'=a" becomes "=a", but "'hello" keeps its apostrophe because no formula
// character follows. Both functions must list the same characters.
std::string unguard(std::string text) {
  text = trim(std::string_view(text));
  if (text.size() > 1 && text.front() == '\'' &&
      std::string_view("=+-@\t\r").find(text[1]) != std::string_view::npos)
    text.erase(text.begin());
  return text;
}

std::optional<Column> column_named(std::string_view header) {
  static const std::map<std::string, Column> names = {
      {"type", Column::Type},          {"genre", Column::Type},
      {"phrase", Column::Phrase},      {"commande", Column::Phrase},
      {"synonymes", Column::Synonyms}, {"synonyms", Column::Synonyms},
      {"touches", Column::Keys},       {"touche", Column::Keys},
      {"keys", Column::Keys},          {"maintien", Column::Hold},
      {"hold", Column::Hold},          {"répétitions", Column::Count},
      {"repetitions", Column::Count},  {"repeat_count", Column::Count},
      {"délai", Column::Delay},        {"delai", Column::Delay},
      {"délai (s)", Column::Delay},    {"delay", Column::Delay},
      {"repeat_delay", Column::Delay},
  };
  auto it = names.find(lower_trim(header));
  return it == names.end() ? std::nullopt : std::optional<Column>(it->second);
}

std::optional<bool> hold_of(const std::string& text) {
  const std::string t = lower_trim(text);
  if (t.empty() || t == "non" || t == "no" || t == "false" || t == "faux" || t == "0") return false;
  if (t == "oui" || t == "yes" || t == "true" || t == "vrai" || t == "1" || t == "x") return true;
  return std::nullopt;
}

std::vector<std::string> split_on(const std::string& text, std::string_view sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + sep.size();
  }
  return out;
}

bool is_section_word(const std::string& t) {
  return t == "section" || t == "titre" || t == "title";
}
// An empty type counts as a command, so a row with a blank type cell is still read as one.
bool is_command_word(const std::string& t) {
  return t == "commande" || t == "command" || t.empty();
}

}  // namespace

// The cells of each row follow the order of the header, which is also the order commands_from_csv
// assumes when a text has no header. Elements that are not objects are left out, and a count or
// delay that cannot be converted is written as 1 or 0.1.
std::string commands_to_csv(const Json& items) {
  std::string out(BOM);
  add_row(out, {"type", "phrase", "synonymes", "touches", "maintien", "répétitions", "délai"});
  if (!items.is_array()) return out;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    if (voice::is_title_item(item)) {
      add_row(out, {"section", text_of(item, "text"), "", "", "", "", ""});
      continue;
    }
    std::string synonyms;
    if (auto it = item.find("synonyms"); it != item.end() && it->is_array()) {
      for (const Json& s : *it) {
        if (!s.is_string()) continue;
        if (!synonyms.empty()) synonyms += " " + std::string(SYNONYM_SEPARATOR) + " ";
        synonyms += s.get<std::string>();
      }
    }
    const auto count = integer_form(item.value("repeat_count", Json(1))).value_or(1);
    const auto delay = real_form(item.value("repeat_delay", Json(0.1))).value_or(0.1);
    add_row(out, {"commande", text_of(item, "phrase"), synonyms, text_of(item, "keys"),
                  truth_value(item.value("hold", Json(false))) ? "oui" : "non",
                  std::to_string(count), delay_text(delay)});
  }
  return out;
}

CsvImport commands_from_csv(std::string_view text) {
  CsvImport out;
  if (text.starts_with(BOM)) text.remove_prefix(BOM.size());
  if (!is_valid_utf8(text)) {
    out.error = CSV_NOT_UTF8_TEXT;
    return out;
  }
  std::vector<Row> rows = split_rows(text, detect_separator(text));
  if (rows.empty()) {
    out.error = CSV_EMPTY_TEXT;
    return out;
  }
  // The extra row leaves room for a header.
  if (rows.size() > CSV_MAX_ROWS + 1) {
    out.error = csv_too_many_rows_text(CSV_MAX_ROWS);
    return out;
  }

  // The columns: named by a header row, else the order this program writes (with or without
  // the type column, told by the first row's first cell).
  std::map<Column, std::size_t> at;
  std::size_t first = 0;
  for (std::size_t i = 0; i < rows[0].cells.size(); ++i) {
    // When two headers name the same column, the leftmost one is used.
    if (auto c = column_named(rows[0].cells[i]); c && !at.count(*c)) at[*c] = i;
  }
  if (at.count(Column::Phrase)) {
    first = 1;
  } else {
    // Without a phrase column the first row is data. Matches made by chance, such as a cell
    // reading "touche", are dropped before the fixed order is set.
    at.clear();
    const std::string t = lower_trim(rows[0].cells[0]);
    const bool typed = is_section_word(t) || t == "commande" || t == "command";
    std::size_t i = 0;
    if (typed) at[Column::Type] = i++;
    for (Column c : {Column::Phrase, Column::Synonyms, Column::Keys, Column::Hold, Column::Count,
                     Column::Delay})
      at[c] = i++;
  }

  for (std::size_t r = first; r < rows.size(); ++r) {
    const Row& row = rows[r];
    auto get = [&](Column c) -> std::string {
      auto it = at.find(c);
      // A column that is not there and a row that is too short both read as an empty cell, so the
      // defaults below apply.
      if (it == at.end() || it->second >= row.cells.size()) return "";
      return unguard(row.cells[it->second]);
    };
    auto note = [&](std::vector<CsvRowNote>& list, std::string message) {
      list.push_back({row.line, std::move(message)});
    };
    const std::string phrase = get(Column::Phrase);
    const std::string keys_text = get(Column::Keys);
    const std::string type = lower_trim(get(Column::Type));
    const bool has_type = at.count(Column::Type) > 0;
    bool others_empty = keys_text.empty() && get(Column::Synonyms).empty() &&
                        get(Column::Hold).empty() && get(Column::Count).empty() &&
                        get(Column::Delay).empty();
    // Without a type column, a row holding just a phrase is a section title: "Combat" alone makes
    // a title, while "tir;;espace" goes on as a command.
    const bool section = has_type ? is_section_word(type) : others_empty;
    if (section) {
      if (phrase.empty()) {
        note(out.skipped, CSV_SECTION_WITHOUT_NAME_TEXT);
        continue;
      }
      out.items.push_back(Json{{"type", "title"}, {"text", phrase}});
      continue;
    }
    if (has_type && !is_command_word(type)) {
      note(out.skipped, csv_unknown_type_text(type));
      continue;
    }
    if (phrase.empty()) {
      note(out.skipped, CSV_COMMAND_WITHOUT_PHRASE_TEXT);
      continue;
    }
    const voice::KeyStringCheck keys = voice::check_key_string(keys_text, voice::KeyUse::Command);
    if (keys.keys.empty()) {
      note(out.skipped, csv_no_keys_text(phrase));
      continue;
    }
    Json synonyms = Json::array();
    // Duplicates are compared after lower_trim, so "Feu | feu | " gives the single synonym "feu".
    for (const std::string& part : split_on(get(Column::Synonyms), SYNONYM_SEPARATOR)) {
      const std::string s = lower_trim(part);
      if (s.empty() || std::find(synonyms.begin(), synonyms.end(), Json(s)) != synonyms.end())
        continue;
      synonyms.push_back(s);
    }
    std::optional<bool> hold = hold_of(get(Column::Hold));
    if (!hold) {
      note(out.warnings, csv_hold_read_as_no_text(get(Column::Hold)));
      hold = false;
    }
    std::int64_t count = 1;
    if (const std::string c = get(Column::Count); !c.empty()) {
      auto n = integer_form(Json(c));
      if (!n) {
        note(out.warnings, csv_count_read_as_one_text(c));
      } else {
        count = clamp_int(*n, voice::REPEAT_COUNT_MIN, voice::REPEAT_COUNT_MAX);
        if (count != *n) note(out.warnings, csv_count_clamped_text(count));
      }
    }
    double delay = voice::REPEAT_DELAY_DEFAULT_S;
    if (std::string d = get(Column::Delay); !d.empty()) {
      // Accepts the decimal comma that delay_text writes: "0,25" is read as 0.25. The warning
      // below fetches the cell again, to show the text as it was typed.
      std::replace(d.begin(), d.end(), ',', '.');
      auto v = real_form(Json(d));
      if (!v || !std::isfinite(*v)) {
        note(out.warnings, csv_delay_read_as_default_text(get(Column::Delay)));
      } else {
        // Adding 0.0 turns a negative zero into plain zero and leaves other values as they are.
        delay = clamp_real(*v, voice::REPEAT_DELAY_MIN_S, voice::REPEAT_DELAY_MAX_S) + 0.0;
        if (delay != *v) note(out.warnings, CSV_DELAY_CLAMPED_TEXT);
      }
    }
    // Unknown keys are reported once the row is sure to be kept. A row without a single usable key
    // was already skipped above.
    for (const auto& u : keys.unknown) note(out.warnings, csv_unknown_key_text(u.name, phrase));
    out.items.push_back(Json{{"type", "command"},
                             {"phrase", phrase},
                             {"keys", keys.keys},
                             {"synonyms", std::move(synonyms)},
                             {"hold", *hold},
                             {"repeat_count", count},
                             {"repeat_delay", delay}});
  }
  return out;
}

}  // namespace quorix::settings
