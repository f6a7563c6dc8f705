/*
 * Checks the conversion between a Json list of commands and titles and its CSV text, in both
 * directions. The first test writes a list, compares the exact bytes, then feeds the same text
 * back and expects the same list with no notes. The others give the reader text made by hand:
 * looser layouts, rows it must skip or correct, and whole files it must refuse. A refusal shows in
 * error, a dropped row in skipped, and a row taken with changes in warnings.
 */
#include "settings/command_csv.h"

#include <gtest/gtest.h>

#include "settings/settings_texts.h"
#include "voice/command_list.h"

namespace quorix::settings {
namespace {

// The defaults for hold, count and delay are also what the reader gives for empty cells, so the
// expected items below can leave them out.
Json command(std::string phrase, std::string keys, std::vector<std::string> synonyms = {},
             bool hold = false, int count = 1, double delay = 0.1) {
  return Json{{"type", "command"},    {"phrase", phrase}, {"keys", keys},
              {"synonyms", synonyms}, {"hold", hold},     {"repeat_count", count},
              {"repeat_delay", delay}};
}
Json title(std::string text) {
  return Json{{"type", "title"}, {"text", text}};
}

TEST(CommandCsv, WrittenForFrenchSpreadsheetsAndReadBackWhole) {
  const Json items = Json::array({
      title("Vol"),
      command("train d'atterrissage", "n", {"train d atterrissage", "sortir le train"}),
      command("tir; \"rafale\"", "ctrl+mouseleft", {}, true, 3, 0.25), title("Écrans"),
      command("=zoom", "=", {"+ zoom"}),  // cells a spreadsheet would run as formulas
  });
  const std::string csv = commands_to_csv(items);
  // The byte-order mark, CRLF ends and decimal commas are part of the comparison. An apostrophe is
  // put before a cell or synonym starting with "=" or "+" and taken off again on reading, while
  // the one inside "d'atterrissage" is left alone.
  EXPECT_EQ(csv,
            "\xEF\xBB\xBFtype;phrase;synonymes;touches;maintien;répétitions;délai\r\n"
            "section;Vol;;;;;\r\n"
            "commande;train d'atterrissage;train d atterrissage | sortir le train;n;non;1;0,1\r\n"
            "commande;\"tir; \"\"rafale\"\"\";;ctrl+mouseleft;oui;3;0,25\r\n"
            "section;Écrans;;;;;\r\n"
            "commande;'=zoom;'+ zoom;'=;non;1;0,1\r\n");
  CsvImport back = commands_from_csv(csv);
  EXPECT_EQ(back.error, "");
  EXPECT_TRUE(back.skipped.empty());
  EXPECT_TRUE(back.warnings.empty());
  EXPECT_EQ(back.items, items);
}

TEST(CommandCsv, ReadsWhatOtherSpreadsheetsAndPeopleWrite) {
  // Commas, columns in another order, no type column, a decimal point, a quoted line break,
  // blank lines, LF ends and capitals.
  const std::string csv =
      "Touches,Phrase,Délai,Répétitions,Maintien,Synonymes\n"
      "\n"
      ",Combat,,,,\n"
      "Shift+F1,Boucliers avant,0.5,2,Oui,\"Bouclier avant|BOUCLIER\"\n"
      "ctrl++,zoom,,,,\n"
      ",\"deux\nlignes\",,,,\n";
  CsvImport r = commands_from_csv(csv);
  EXPECT_EQ(r.error, "");
  // With no type column, a row that has a phrase but no keys becomes a title. Keys and synonyms
  // are lower-cased but the phrase keeps its capitals, and the second plus of "ctrl++" is read as
  // the key numplus.
  EXPECT_EQ(r.items, Json::array({title("Combat"),
                                  command("Boucliers avant", "shift+f1",
                                          {"bouclier avant", "bouclier"}, true, 2, 0.5),
                                  command("zoom", "ctrl+numplus"), title("deux\nlignes")}));
}

TEST(CommandCsv, RowsThatCannotBeCommandsAreSkippedWithTheirLine) {
  const std::string csv =
      "type;phrase;synonymes;touches;maintien;répétitions;délai\n"
      "commande;sans touches;;;;;\n"          // 2
      "commande;;;v;;;\n"                     // 3
      "bouton;x;;v;;;\n"                      // 4
      "section;;;;;;\n"                       // 5
      "commande;trop;;v;peut-être;80;-2\n"    // 6: taken, with three changes
      "commande;inconnue;;ctrl+bidule;;;\n";  // 7: taken, marked
  CsvImport r = commands_from_csv(csv);
  EXPECT_EQ(r.skipped, (std::vector<CsvRowNote>{{2, csv_no_keys_text("sans touches")},
                                                {3, CSV_COMMAND_WITHOUT_PHRASE_TEXT},
                                                {4, csv_unknown_type_text("bouton")},
                                                {5, CSV_SECTION_WITHOUT_NAME_TEXT}}));
  // Row 6 gives one note per corrected cell, in column order: the unreadable hold becomes false,
  // 80 becomes 50 and -2 becomes 0.
  EXPECT_EQ(r.warnings, (std::vector<CsvRowNote>{{6, csv_hold_read_as_no_text("peut-être")},
                                                 {6, csv_count_clamped_text(50)},
                                                 {6, CSV_DELAY_CLAMPED_TEXT},
                                                 {7, csv_unknown_key_text("bidule", "inconnue")}}));
  EXPECT_EQ(r.items, Json::array({command("trop", "v", {}, false, 50, 0.0),
                                  command("inconnue", "ctrl+bidule")}));
}

TEST(CommandCsv, FilesThatAreNotListsAreRefused) {
  EXPECT_EQ(commands_from_csv("").error, CSV_EMPTY_TEXT);
  EXPECT_EQ(commands_from_csv("\xEF\xBB\xBF\r\n\r\n").error, CSV_EMPTY_TEXT);
  // In UTF-8 the byte E9 must be followed by continuation bytes, and "t" is not one.
  EXPECT_EQ(commands_from_csv("phrase;touches\n\xE9t\xE9;v\n").error, CSV_NOT_UTF8_TEXT);
  std::string many = "phrase;touches\n";
  // The loop includes its bound, so it writes one data row more than CSV_MAX_ROWS. The message is
  // compared with a literal 5000, which must change along with the constant.
  for (std::size_t i = 0; i <= CSV_MAX_ROWS; ++i) many += "p" + std::to_string(i) + ";v\n";
  EXPECT_EQ(commands_from_csv(many).error, csv_too_many_rows_text(5000));
}

}  // namespace
}  // namespace quorix::settings
