/*
 * Checks the functions that turn raw location identifiers and labels into text fit to be spoken or
 * shown. The tests run tables of inputs through identifier cleanup, the choice between identifier
 * and label, the repair of wrongly decoded UTF-8, and the folding used to compare aliases. An
 * absent value and an empty one are kept apart throughout the first two tables.
 */
#include "game_log_watcher/place_names.h"

#include <gtest/gtest.h>

namespace quorix {
namespace {

using Opt = std::optional<std::string>;

// A trailing number goes only when it is long: five digits stay in "Outpost Delta 12345", six are
// dropped. Null stays null, while an identifier that is nothing but a prefix becomes an empty
// string.
TEST(HumanizeDestination, TurnsIdentifiersIntoSpeakableNames) {
  struct Case {
    Opt raw;
    Opt expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {"ObjectContainer_OOC_Alpha_3b_Rock1", "Rock1 (système Alpha)"},
      {"objectcontainer OOC_Alpha_3b_Rock1", "Rock1 (système Alpha)"},
      {"OOC_Stanton_2_Hurston", "Hurston (système Stanton)"},
      // A capital letter after the index is not a planet identifier.
      {"OOC_Alpha_3B_Rock1", "OOC Alpha 3B Rock1"},
      {"MISSION_QT_Relay_Beacon_123456789", "Relay Beacon"},
      {"Outpost_Delta_12345", "Outpost Delta 12345"},
      {"Outpost_Delta_123456", "Outpost Delta"},
      {"RS_Ext_Cru-Leo1", "Seraphim Station"},
      {"ObjectContainer_RS_EXT_CRU__LEO1", "Seraphim Station"},
      {"__Port_Olisar__", "Port Olisar"},
      {"ObjectContainer_", ""},
      // "MISSION_QT_" is only taken off the front.
      {"Relay_MISSION_QT_Beacon", "Relay MISSION QT Beacon"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_humanize_destination(c.raw), c.expected) << c.raw.value_or("<null>");
  }
}

// A planet named by the label wins even when the destination names another one. Planet matching
// ignores case and inner blanks, but a label that is no planet is only trimmed at its ends, so the
// double blank in "Daymar  Moon" survives.
TEST(ResolveDestinationLabel, PrefersThePlanetStationThenTheLabelThenTheIdentifier) {
  struct Case {
    Opt destination;
    Opt label;
    Opt expected;
  };
  const Case cases[] = {
      {"OOC_Stanton_3_ArcCorp", "  Micro Tech  ", "Port Tressler"},
      {"x", "ArcCorp", "Baijini Point"},
      {"x", "HURSTON", "Everus Harbor"},
      {"x", "Cru sader", "Seraphim Station"},
      {"x", "  Daymar  Moon ", "Daymar  Moon"},
      {"MISSION_QT_Relay_Beacon_123456789", std::nullopt, "Relay Beacon"},
      {"MISSION_QT_Relay_Beacon_123456789", "", "Relay Beacon"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_resolve_destination_label(c.destination, c.label), c.expected)
        << c.destination.value_or("<null>") << " / " << c.label.value_or("<null>");
  }
}

// The repair is all or nothing. "Ã©" is U+00C3 U+00A9, whose values read as the bytes C3 A9 give
// "é"; one correct "é" in the same text adds a lone E9, which is not UTF-8, so the whole text
// stays as it was.
TEST(FixMojibake, RepairsOnlyTextThatIsUtf8ReadAsLatin1) {
  struct Case {
    std::string raw;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"terminÃ©", "terminé"},
      {"Contrat livrÃ© Ã\xC2\xA0 Port Tressler", "Contrat livré à Port Tressler"},
      {"terminé", "terminé"},
      {"terminÃ© et terminé", "terminÃ© et terminé"},
      {"plain ascii", "plain ascii"},
      // A character above U+00FF: left alone.
      {"Ã© → ok", "Ã© → ok"},
      // Latin-1 characters that do not form UTF-8 bytes: left alone.
      {"Ã", "Ã"},
      // Bytes of an encoded surrogate are not UTF-8 either.
      {"\xC3\xAD\xC2\xA0\xC2\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      // Text that is not UTF-8 itself: left alone.
      {"termin\xC3", "termin\xC3"},
      {"\xC3(x", "\xC3(x"},
      {"a\x80"
       "b",
       "a\x80"
       "b"},
      {"\xC1\xA9", "\xC1\xA9"},
      {"\xFFÃ©", "\xFFÃ©"},
  };
  for (const auto& c : cases) EXPECT_EQ(_fix_mojibake(c.raw), c.expected) << c.raw;
}

// Case folding reaches beyond ASCII, and a mixed run of separators and blanks collapses to one
// space.
TEST(NormalizeForAliasLookup, FoldsCaseSeparatorsAndBlanks) {
  EXPECT_EQ(_normalize_for_alias_lookup("RS_Ext_Cru-Leo1"), "rs ext cru leo1");
  EXPECT_EQ(_normalize_for_alias_lookup("  A__-_B \t\n C  "), "a b c");
  EXPECT_EQ(_normalize_for_alias_lookup("ÉTÉ_Été"), "été été");
  EXPECT_EQ(_normalize_for_alias_lookup("___"), "");
}

}  // namespace
}  // namespace quorix
