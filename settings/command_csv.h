#pragma once
// Command lists as CSV files, so that players can share their binding lists in a spreadsheet.
//
// One row per command: its phrase, its synonyms (in one cell, separated by "|"), its keys, hold
// ("oui" / "non"), repetitions and the delay between them in seconds; a section (title item) is
// a row of its own. The first column tells which: "commande" or "section". Written with ";"
// between cells and a decimal comma, as French spreadsheets read them, in UTF-8 with a
// byte-order mark, CRLF line ends, and a header row.
//
// Reading takes what spreadsheets and people write: ";", "," or tabs (told by the header), an
// optional byte-order mark, quoted cells with doubled quotes and line breaks, either decimal
// mark, columns in any order when the header names them, and no type column (a row with a
// phrase and nothing else is then a section). A cell that a spreadsheet would take for a
// formula is written behind an apostrophe, which reading takes off again.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace quorix::settings {

inline constexpr std::size_t CSV_MAX_ROWS = 5000;

// The CSV text of a list (command and title items in order).
std::string commands_to_csv(const Json& items);

struct CsvRowNote {
  std::size_t line = 0;  // of the file, from 1
  std::string message;   // French
  bool operator==(const CsvRowNote&) const = default;
};

struct CsvImport {
  Json items = Json::array();        // items as the editing operations make them
  std::vector<CsvRowNote> skipped;   // rows that gave no item, and why
  std::vector<CsvRowNote> warnings;  // rows taken with a change (a count out of bounds...)
  std::string error;                 // the whole file refused ("" when read)
};

CsvImport commands_from_csv(std::string_view text);

}  // namespace quorix::settings
