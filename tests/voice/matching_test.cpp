/*
 * Checks how spoken text is matched against a list of command phrases, first with hand-worked
 * cases and then by comparison with a Python reference. The hand-worked tests cover trigger
 * variants, the significance rule and the similarity ratio one by one before the matcher that is
 * expected to combine them. The randomized tests draw texts and lists from a seeded generator,
 * pass them as JSON files to a script, and require the same positions and bit-equal ratios. They
 * are skipped where python3 cannot be started. A last test queries one matcher from several
 * threads and compares the answers with those obtained serially.
 */
#include "voice/matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "tests/common/temp_dir.h"

namespace quorix::voice {
namespace {

// The keys value is a constant that no assertion here looks at. The synonyms list is written even
// when empty; tests that need a missing or malformed field build their Json by hand.
Json command(std::string phrase, std::vector<std::string> synonyms = {}) {
  return Json{{"type", "command"}, {"phrase", phrase}, {"keys", "k"}, {"synonyms", synonyms}};
}

Json title(std::string text) {
  return Json{{"type", "title"}, {"text", text}};
}

// The list a first run starts with.
Json default_commands() {
  // Expected positions in the tests are zero-based indexes into this list, for example 1 for
  // "scanner" and 4 for "bouclier", so inserting or reordering items changes the worked values
  // below.
  return Json::array({
      command("train d'atterrissage",
              {"train d atterrissage", "train d'atterissage", "train d aterissage"}),
      command("scanner"),
      command("poste combustion", {"postcombustion", "post combustion", "boss combustion",
                                   "poste-combustion", "passe combustion"}),
      command("mode quantique"),
      command("bouclier", {"boucliers", "goupillier"}),
  });
}

std::u32string u32(std::string_view s) {
  return utf8_to_u32(s);
}

// Dividing a whole number by the power of ten gives the same double as the decimal literal, which
// is why results can be compared with EXPECT_EQ: 16/26 = 0.61538 becomes 615/1000, equal to 0.615.
double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// The oracle is CPython's difflib, run on this machine: a Windows build of the tests under Wine
// cannot start it, and skips the comparisons.
bool oracle_available() {
  // A function-local static is initialised once, so the shell command runs on the first call and
  // later calls reuse its answer.
  static const bool available = std::system("python3 -c pass") == 0;
  return available;
}

// Runs the difflib oracle on a JSON input and returns its JSON output.
Json run_oracle(const test::TempDir& dir, const char* mode, const Json& input) {
  const auto in = dir / "oracle_in.json";
  const auto out = dir / "oracle_out.json";
  test::write_text(in, input.dump());
  const std::string script = std::string(QUORIX_SOURCE_DIR) + "/tools/ratio_oracle.py";
  const std::string command_line =
      "python3 '" + script + "' " + mode + " '" + in.string() + "' '" + out.string() + "'";
  const int status = std::system(command_line.c_str());
  if (status != 0) {
    // ASSERT macros need a function returning void, so the failure is recorded here and a null
    // value returned. Callers compare its size, 0, with the number of inputs before they index
    // into it.
    ADD_FAILURE() << "oracle failed: " << command_line;
    return Json();
  }
  return Json::parse(test::read_text(out));
}

// Order is part of the contract: the phrase comes first as itself, then with each apostrophe as a
// space, then with it removed. Each synonym follows with the first two forms only.
TEST(CommandTriggerList, BuildsPhraseAndSynonymVariants) {
  struct Case {
    Json item;
    std::vector<std::u32string> expected;
  };
  // Triggers are expected trimmed and in lower case, accents included ("Élan" gives "élan").
  // Values of the wrong type are skipped one by one: a numeric phrase still leaves the synonym
  // "ok" usable, and a synonyms field that is not a list leaves the phrase usable.
  const std::vector<Case> cases = {
      {command("Train D'Atterrissage", {"  Train D'Atterissage ", "boucliers"}),
       {U"train d'atterrissage", U"train d atterrissage", U"train datterrissage",
        U"train d'atterissage", U"train d atterissage", U"boucliers", U"boucliers"}},
      // Duplicates stay: they change no result.
      {command("scanner"), {U"scanner", U"scanner", U"scanner"}},
      // Only the ASCII apostrophe has variants.
      {command("l\u2019avant"), {U"l\u2019avant", U"l\u2019avant", U"l\u2019avant"}},
      // A phrase of apostrophes alone: its removed variant is empty and left out.
      {command("'"), {U"'", U" "}},
      {command("  \t", {"", " "}), {}},
      {Json{{"phrase", 12}, {"keys", "k"}, {"synonyms", {"ok", 3, nullptr}}}, {U"ok", U"ok"}},
      {Json{{"phrase", "Élan"}, {"keys", "k"}, {"synonyms", "pas une liste"}},
       {U"élan", U"élan", U"élan"}},
      {Json{{"keys", "k"}}, {}},
      {Json::array({"phrase"}), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_trigger_list(c.item), c.expected) << c.item.dump();
  }
}

// A one-word trigger passes when twice its length reaches the length of the text. A space inside
// the trigger waives that, and the trigger need not occur in the text: "train d'" is accepted for
// a sentence that does not contain it.
TEST(IsSignificantMatch, OneWordNeedsHalfTheTextTwoWordsAlways) {
  struct Case {
    std::u32string trigger;
    std::u32string text;
    bool expected;
  };
  // Counting bytes would fail the first "système" case: 8 bytes against 21 is under half, while 7
  // characters against 14 is exactly half. One more "é" makes 15 characters and tips it to false.
  const std::vector<Case> cases = {
      {U"radar", U"0123456789", true},    // 5 of 10
      {U"radar", U"0123456789a", false},  // 5 of 11
      {U"mode x", U"passe en mode x et encore bien plus loin", true},
      {U"train d'", U"une phrase bien plus longue que le train", true},
      {U"système", U"système éééééé", true},  // characters, not bytes: 7 of 14
      {U"système", U"système ééééééé", false},
      {U"a", U"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_significant_match(c.trigger, c.text), c.expected)
        << u32_to_utf8(c.trigger) << " in " << u32_to_utf8(c.text);
  }
}

// The ratio is twice the matched characters over the summed lengths: "abcd" and "bcde" share
// "bcd", so 2 * 3 / 8 = 0.75. Two empty strings count as identical, which avoids 0 / 0.
TEST(SimilarityRatio, KnownValues) {
  EXPECT_EQ(similarity_ratio(U"", U""), 1.0);
  EXPECT_EQ(similarity_ratio(U"abc", U""), 0.0);
  EXPECT_EQ(similarity_ratio(U"", U"abc"), 0.0);
  EXPECT_EQ(similarity_ratio(U"abcd", U"bcde"), 0.75);
  EXPECT_EQ(similarity_ratio(U"radar", U"radis"), 0.6);
  EXPECT_EQ(similarity_ratio(U"é", U"e"), 0.0);
  // The longest block "abc" leaves nothing matchable beside it, though "ab" + "ab" would give 4.
  EXPECT_EQ(similarity_ratio(U"abxabc", U"abcab"), 6.0 / 11.0);
  // The choice among equally long blocks matters. Taking "ba" from the start of "baab" leaves a
  // "b" to match on its right, 3 in all; pairing its final "ab" with the first "ab" of "abab"
  // would leave nothing and give 0.5.
  EXPECT_EQ(similarity_ratio(U"baab", U"abab"), 0.75);
  EXPECT_EQ(similarity_ratio(U"aab", U"abaa"), 4.0 / 7.0);
}

// Each text goes through the strict stage with and without the significance rule, then the fuzzy
// stage at its default threshold and at 0, so a row shows which rule rejects a match.
TEST(CommandMatcher, WorkedValuesOfTheDefaultList) {
  const CommandMatcher matcher(default_commands());
  struct Case {
    std::string text;
    std::optional<std::size_t> strict;
    std::optional<std::size_t> strict_significant;
    std::optional<std::size_t> fuzzy;
    // Stays 0.0 when no trigger reaches the default threshold, as for the first text.
    double fuzzy_ratio;  // to 3 decimals
    std::optional<std::size_t> best;
    double best_ratio;  // to 2 decimals, whatever the threshold
  };
  // In the first row "scanner" has 7 characters of 27, so it is found but not significant, and its
  // ratio 14/34 = 0.41 is below the threshold. In the second, "bouclier" has 8 of 18, also under
  // half, but 16/26 = 0.615 passes.
  const std::vector<Case> cases = {
      {"ouvre le scanner maintenant", 1, std::nullopt, std::nullopt, 0.0, 1, 0.41},
      {"active le bouclier", 4, std::nullopt, 4, 0.615, 4, 0.62},
      {"le scanner", 1, 1, 1, 1.0, 1, 1.0},
      {"train d atterisage", std::nullopt, std::nullopt, 0, 0.973, 0, 0.97},
      {"mode quantic", std::nullopt, std::nullopt, 3, 0.846, 3, 0.85},
      {"passe en mode quantique", 3, 3, 3, 1.0, 3, 1.0},
      {"scanners", 1, 1, 1, 1.0, 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(matcher.find_strict(c.text), c.strict);
    EXPECT_EQ(matcher.find_strict(c.text, true), c.strict_significant);
    const FuzzyMatch fuzzy = matcher.find_fuzzy(c.text);
    EXPECT_EQ(fuzzy.position, c.fuzzy);
    EXPECT_EQ(rounded(fuzzy.ratio, 3), c.fuzzy_ratio);
    // Threshold 0 exposes the best candidate even where the default call rejects it.
    const FuzzyMatch best = matcher.find_fuzzy(c.text, 0.0);
    EXPECT_EQ(best.position, c.best);
    EXPECT_EQ(rounded(best.ratio, 2), c.best_ratio);
  }
  // The 0.973 comes from the space variant of the synonym "train d'atterissage".
  EXPECT_EQ(matcher.find_fuzzy("train d atterisage").ratio,
            similarity_ratio(U"train d atterissage", U"train d atterisage"));
}

// The strict stage looks for a trigger as a plain substring, so "scanner" is found in "scanners"
// but not in "scan ner".
TEST(CommandMatcher, LongestTriggerWinsThenEarlierItem) {
  struct Case {
    Json commands;
    std::string text;
    std::optional<std::size_t> expected;
  };
  // Where two triggers have equal length, the list order decides and not the place in the text:
  // "sonar" listed first wins in "radar sonar". The pair "abcde" and "abcdé" tells characters from
  // bytes: both have 5 characters and tie, whereas in bytes the second would be longer and win.
  const std::vector<Case> cases = {
      {Json::array({command("mode"), command("mode quantique")}), "passe en mode quantique", 1},
      {Json::array({command("mode quantique"), command("mode")}), "passe en mode quantique", 0},
      // A synonym is as good as a phrase.
      {Json::array({command("mode"), command("autre", {"mode quantique"})}), "mode quantique", 1},
      {Json::array({command("radar"), command("sonar")}), "radar sonar", 0},
      {Json::array({command("sonar"), command("radar")}), "radar sonar", 0},
      // Length counts characters: "é" is one.
      {Json::array({command("abcdef"), command("abcdé")}), "abcdé abcdef", 0},
      {Json::array({command("abcde"), command("abcdé")}), "abcdé abcde", 0},
      {Json::array({command("scanner")}), "scanners", 0},
      {Json::array({command("scanner")}), "scan ner", std::nullopt},
      {Json::array({command("systeme")}), "système", std::nullopt},
      {Json::array({command("système")}), "le système", 0},
      {Json::array({command("Scanner")}), "scanner", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandMatcher(c.commands).find_strict(c.text), c.expected)
        << c.commands.dump() << " / " << c.text;
  }
}

// Positions refer to the full list with its titles, so a caller can index the original array
// directly. Dropping titles before numbering would turn the 4 expected for "scanner" into 1.
TEST(CommandMatcher, TitlesAreNeverSelectedButCountInPositions) {
  const Json commands = Json::array(
      {title("scanner"), title("Vol"), command("bouclier"), title("Armes"), command("scanner")});
  const CommandMatcher matcher(commands);
  EXPECT_EQ(matcher.find_strict("scanner"), 4u);
  EXPECT_EQ(matcher.find_strict("vol"), std::nullopt);
  EXPECT_EQ(matcher.find_strict("le bouclier"), 2u);
  EXPECT_EQ(matcher.find_fuzzy("vol"), FuzzyMatch{});
  EXPECT_EQ(matcher.find_fuzzy("boucliez").position, 2u);
  // A title that would carry command keys is still a title.
  Json odd_title = command("armes");
  // The type field decides, not the presence of a phrase.
  odd_title["type"] = "title";
  EXPECT_EQ(CommandMatcher(Json::array({odd_title})).find_strict("armes"), std::nullopt);
}

// The phrase and the synonym differ by one "r", so the position returned tells which of the two
// matched.
TEST(CommandMatcher, ApostropheVariants) {
  const Json commands = Json::array(
      {command("train d'atterrissage"), title("x"), command("autre", {"train d'atterissage"})});
  const CommandMatcher matcher(commands);
  struct Case {
    std::string text;
    std::optional<std::size_t> expected;
  };
  // "train datterissage" finds nothing because the form without apostrophe is built for phrases
  // only, and this spelling exists only as a synonym.
  const std::vector<Case> cases = {
      {"train d'atterrissage", 0},
      {"train d atterrissage", 0},
      {"train datterrissage", 0},
      {"train d'atterissage", 2},
      {"train d atterissage", 2},
      {"train datterissage", std::nullopt},
      // The typographic apostrophe is an ordinary character.
      {"train d\u2019atterrissage", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matcher.find_strict(c.text), c.expected) << c.text;
    // These triggers contain a space, so the significance rule changes no result.
    EXPECT_EQ(matcher.find_strict(c.text, true), c.expected) << c.text;
  }
  // The text's own apostrophe may stand for a space of the trigger.
  const CommandMatcher spaced(Json::array({command("train d atterrissage")}));
  EXPECT_EQ(spaced.find_strict("train d'atterrissage"), 0u);
  // In the fuzzy stage too, the variant of the text is compared.
  const CommandMatcher fuzzy(Json::array({command("ab cd")}));
  // Comparing "ab cx" with "ab cd" matches "ab c", 8/10 = 0.8. The raw "ab'cx" would match only
  // "ab" and "c", giving 0.6.
  const FuzzyMatch m = fuzzy.find_fuzzy("ab'cx");
  EXPECT_EQ(m.position, 0u);
  EXPECT_EQ(m.ratio, 0.8);
}

TEST(CommandMatcher, SignificanceInTheStrictStage) {
  const CommandMatcher matcher(Json::array({command("radar"), command("le mode")}));
  // "radar" is 5 of 10 characters here, exactly half; the next line adds one character and falls
  // below.
  EXPECT_EQ(matcher.find_strict("radar 6789", true), 0u);
  EXPECT_EQ(matcher.find_strict("radar 67890", true), std::nullopt);
  EXPECT_EQ(matcher.find_strict("radar 67890", false), 0u);
  EXPECT_EQ(matcher.find_strict("mets le mode dans un texte bien long", true), 1u);
  // A longer but insignificant trigger does not hide a shorter significant one.
  const CommandMatcher nested(Json::array({command("le radar"), command("radarsonar")}));
  // "radarsonar" is longer but has 10 of 23 characters, under half, while "le radar" passes
  // through its space. The rule must therefore be applied to each candidate, not just to the
  // longest one found.
  EXPECT_EQ(nested.find_strict("le radarsonar 123456789", true), 0u);
  EXPECT_EQ(nested.find_strict("le radarsonar 123456789", false), 1u);
  const CommandMatcher inner(Json::array({command("aa bb"), command("xaa bbx")}));
  // Both triggers are significant and one lies inside the other, so length decides again.
  EXPECT_EQ(inner.find_strict("xaa bbx", true), 1u);
}

// The threshold is inclusive: "radis" against "radar" gives exactly 0.6 and passes the default,
// and 0.8 passes 0.8 but not 0.81.
TEST(CommandMatcher, FuzzyThresholdAndStrictSuccess) {
  const CommandMatcher matcher(Json::array({command("radar")}));
  const FuzzyMatch exact = matcher.find_fuzzy("radis");
  EXPECT_EQ(exact.position, 0u);
  EXPECT_EQ(exact.ratio, 0.6);
  EXPECT_EQ(matcher.find_fuzzy("rodeur"), FuzzyMatch{});  // 0.545
  EXPECT_EQ(matcher.find_fuzzy("rodeur", 0.5).ratio, 6.0 / 11.0);
  EXPECT_EQ(matcher.find_fuzzy("rader", 0.8).ratio, 0.8);
  EXPECT_EQ(matcher.find_fuzzy("rader", 0.81), FuzzyMatch{});
  // A significant strict match gives 1.0 even where the ratio is lower.
  const FuzzyMatch strict = matcher.find_fuzzy("radars");
  // "radar" is 5 of the 6 characters of "radars", so the strict rule applies; the plain ratio
  // would be 10/11, about 0.91.
  EXPECT_EQ(strict.position, 0u);
  EXPECT_EQ(strict.ratio, 1.0);
  // Ties keep the earlier item; a strictly better later trigger replaces it.
  const CommandMatcher tie(Json::array({command("radar"), command("radis"), command("rudis")}));
  EXPECT_EQ(tie.find_fuzzy("radas").position, 0u);  // 0.8 for both radar and radis
  EXPECT_EQ(CommandMatcher(Json::array({command("radis"), command("radar")}))
                .find_fuzzy("radas")
                .position,
            0u);
  // "radus" shares "rad" and "s" with "radis" for 0.8, against 0.6 for the item before it and the
  // one after it.
  EXPECT_EQ(tie.find_fuzzy("radus").position, 1u);
  EXPECT_EQ(tie.find_fuzzy("rudi").position, 2u);
  // Every ordered comparison with NaN is false, so no ratio counts as reaching it; 2.0 is above
  // the highest possible ratio. Both must give an empty result.
  EXPECT_EQ(matcher.find_fuzzy("radis", std::nan("")), FuzzyMatch{});
  EXPECT_EQ(matcher.find_fuzzy("radis", 2.0), FuzzyMatch{});
}

// Blank, wrongly typed and non-object items still take up a position, which is why "scanner" is
// expected at 3.
TEST(CommandMatcher, ItemsWithoutUsableTriggersAreNeverSelected) {
  const Json commands = Json::array({
      command("   ", {"", "  "}),
      Json{{"type", "command"}, {"phrase", nullptr}, {"keys", "k"}, {"synonyms", {1, 2}}},
      "pas un objet",
      command("scanner"),
  });
  const CommandMatcher matcher(commands);
  EXPECT_EQ(matcher.find_strict("   "), std::nullopt);
  EXPECT_EQ(matcher.find_strict("le scanner"), 3u);
  // Even with threshold 0, a blank text that shares no character with a trigger selects nothing.
  EXPECT_EQ(matcher.find_fuzzy(" ", 0.0), FuzzyMatch{});
  EXPECT_EQ(matcher.find_fuzzy("scannez", 0.0).position, 3u);
  // The third text is not valid UTF-8. A default matcher, or one built from an object instead of
  // an array, has nothing to select and must return empty results for it too.
  for (const char* text : {"", "x", "\xff\xfe", "scanner"}) {
    EXPECT_EQ(CommandMatcher().find_strict(text), std::nullopt);
    EXPECT_EQ(CommandMatcher().find_fuzzy(text, 0.0), FuzzyMatch{});
    EXPECT_EQ(CommandMatcher(Json::object()).find_fuzzy(text, 0.0), FuzzyMatch{});
  }
}

// Texts built from a small alphabet with accents, apostrophes, spaces and repeated letters, so
// that blocks of equal length compete and the tie-breaks decide the ratio.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : rng_(seed) {}

  std::u32string random(std::size_t length, std::u32string_view alphabet) {
    std::u32string s;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[pick(alphabet.size())];
    return s;
  }
  // Applies 0 to 5 random edits to its own copy, leaving the caller's string as it was. On an
  // empty string only the insertion has an effect, and an insertion lands before an existing
  // character, not after the last one.
  std::u32string mutate(std::u32string s, std::u32string_view alphabet) {
    const std::size_t edits = pick(6);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t where = s.empty() ? 0 : pick(s.size());
      switch (pick(3)) {
        case 0:
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(where), alphabet[pick(alphabet.size())]);
          break;
        case 1:
          if (!s.empty()) s.erase(where, 1);
          break;
        default:
          if (!s.empty()) s[where] = alphabet[pick(alphabet.size())];
      }
    }
    return s;
  }
  // Returns an index from 0 to n - 1. n must be at least 1, since n - 1 wraps around for 0. Each
  // call advances the generator, so adding or moving a call changes all the data drawn after it.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

 private:
  std::mt19937 rng_;
};

constexpr std::u32string_view FULL_ALPHABET = U"abcdefghijklmnopqrstuvwxyzéèêàâçôùî' ";
// "a" fills three of the seven places, which makes repeated letters and competing blocks frequent.
constexpr std::u32string_view SMALL_ALPHABET = U"aaabé' ";

TEST(SimilarityRatio, EqualsDifflibOnRandomPairs) {
  if (!oracle_available()) GTEST_SKIP() << "python3 is not available";
  TextMaker maker(20240611);
  std::vector<std::pair<std::u32string, std::u32string>> pairs;
  for (int n = 0; n < 4000; ++n) {
    const std::u32string_view alphabet = n % 2 ? FULL_ALPHABET : SMALL_ALPHABET;
    std::u32string a = maker.random(maker.pick(61), alphabet);
    // One pair in three is unrelated; the others are edited copies, so high ratios are covered as
    // well as low ones.
    std::u32string b =
        n % 3 == 0 ? maker.random(maker.pick(61), alphabet) : maker.mutate(a, alphabet);
    // A prefix of up to 19 characters shifts the common blocks to different offsets in the two
    // strings. The cut below then brings b back to the 60 characters that a can have at most.
    if (n % 5 == 0) b = maker.random(maker.pick(20), alphabet) + b;
    if (b.size() > 60) b.resize(60);
    pairs.emplace_back(std::move(a), std::move(b));
  }
  Json input = Json::array();
  for (const auto& [a, b] : pairs) input.push_back({u32_to_utf8(a), u32_to_utf8(b)});
  test::TempDir dir;
  const Json expected = run_oracle(dir, "ratios", input);
  // Must stay ahead of the loop, which indexes expected by k.
  ASSERT_EQ(expected.size(), pairs.size());
  int mismatches = 0;
  // Stops after ten mismatches so that a general error does not print thousands of failures.
  for (std::size_t k = 0; k < pairs.size() && mismatches < 10; ++k) {
    const auto& [a, b] = pairs[k];
    const double ratio = similarity_ratio(a, b);
    const double total = static_cast<double>(a.size() + b.size());
    // Recovers the number of matched characters from the ratio, for example 0.75 * 8 / 2 = 3, and
    // rounds off floating-point error. Two empty strings have ratio 1.0 but no matched characters,
    // and the formula gives 0 there too.
    const double matched = total == 0 ? 0 : std::round(ratio * total / 2.0);
    if (ratio != expected[k][1].get<double>() || matched != expected[k][0].get<double>()) {
      ++mismatches;
      ADD_FAILURE() << "\"" << u32_to_utf8(a) << "\" / \"" << u32_to_utf8(b) << "\": " << ratio
                    << " against " << expected[k].dump();
    }
  }
}

// A random command list of French-like phrases, with titles, apostrophes and shared words.
Json random_commands(TextMaker& maker, std::size_t items) {
  static const std::vector<std::string> words = {
      "train",  "d'atterrissage", "mode", "quantique", "bouclier", "scanner", "l'arrière", "moteur",
      "poste",  "combustion",     "tir",  "missile",   "porte",    "soute",   "lumière",   "avant",
      "gauche", "droite",         "vise", "cible",     "l'",       "d'",      "feu",       "radar"};
  const auto phrase = [&] {
    std::string p;
    const std::size_t n = 1 + maker.pick(3);
    for (std::size_t w = 0; w < n; ++w) {
      // One separator in four is left out, which glues words together, as in "modequantique", and
      // turns some phrases into single words subject to the significance rule.
      if (w > 0) p += maker.pick(4) == 0 ? "" : " ";
      p += words[maker.pick(words.size())];
    }
    return p;
  };
  Json commands = Json::array();
  for (std::size_t k = 0; k < items; ++k) {
    if (maker.pick(8) == 0) {
      commands.push_back(title(phrase()));
      continue;
    }
    std::vector<std::string> synonyms;
    for (std::size_t s = maker.pick(3); s > 0; --s) synonyms.push_back(phrase());
    commands.push_back(command(phrase(), synonyms));
  }
  return commands;
}

// Compares every result of the matcher with the plain reference run by CPython.
void expect_reference_results(const test::TempDir& dir, const Json& commands,
                              const std::vector<std::string>& texts) {
  const Json expected = run_oracle(dir, "match", Json{{"commands", commands}, {"texts", texts}});
  // A failed ASSERT leaves only this helper; the calling test goes on with its next round.
  ASSERT_EQ(expected.size(), texts.size());
  const CommandMatcher matcher(commands);
  // The reference writes null where the matcher returns no position.
  const auto position = [](const Json& v) {
    return v.is_null() ? std::nullopt : std::optional<std::size_t>(v.get<std::size_t>());
  };
  for (std::size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE(commands.dump() + " / " + texts[k]);
    const Json& e = expected[k];
    EXPECT_EQ(matcher.find_strict(texts[k]), position(e["strict"]));
    EXPECT_EQ(matcher.find_strict(texts[k], true), position(e["strict_significant"]));
    const FuzzyMatch fuzzy = matcher.find_fuzzy(texts[k]);
    EXPECT_EQ(fuzzy.position, position(e["fuzzy"][0]));
    // Compared without tolerance, so the matcher has to compute the same double as Python, not
    // merely a close one.
    EXPECT_EQ(fuzzy.ratio, e["fuzzy"][1].get<double>());
    const FuzzyMatch best = matcher.find_fuzzy(texts[k], 0.0);
    EXPECT_EQ(best.position, position(e["best"][0]));
    EXPECT_EQ(best.ratio, e["best"][1].get<double>());
  }
}

TEST(CommandMatcher, EqualsTheReferenceOnRandomLists) {
  if (!oracle_available()) GTEST_SKIP() << "python3 is not available";
  TextMaker maker(77);
  test::TempDir dir;
  for (int round = 0; round < 2; ++round) {
    const Json commands = random_commands(maker, 25);
    std::vector<std::string> texts;
    for (int n = 0; n < 100; ++n) {
      const Json& item = commands[maker.pick(commands.size())];
      // Titles have a text field and no phrase. Using them as a base produces texts close to a
      // title, which the matcher must not select.
      std::u32string base = u32(item.contains("phrase") ? item["phrase"].get<std::string>()
                                                        : item["text"].get<std::string>());
      if (n % 4 == 0) base = maker.random(maker.pick(30), FULL_ALPHABET);
      std::u32string text = n % 3 == 0 ? base : maker.mutate(base, FULL_ALPHABET);
      // The added words lengthen the text by 17 characters, so a short single-word trigger inside
      // it loses significance: "scanner" becomes 7 of 24.
      if (n % 7 == 0) text = U"tarsa " + text + U" maintenant";
      texts.push_back(u32_to_utf8(text));
    }
    expect_reference_results(dir, commands, texts);
  }
}

TEST(CommandMatcher, EqualsTheReferenceOnAnagrams) {
  if (!oracle_available()) GTEST_SKIP() << "python3 is not available";
  // Every trigger has the same letters, so bounds and ratios tie everywhere and only the list
  // order may decide.
  std::string letters = "abcd'";
  std::vector<std::string> permutations;
  do {
    permutations.push_back(letters);
  } while (std::next_permutation(letters.begin(), letters.end()));
  Json commands = Json::array();
  // Takes every third permutation from the last one down, so the list starts with "dcba'" and runs
  // in descending order. An implementation that sorted its triggers and forgot the list order
  // would return other positions.
  for (std::size_t k = 0; k < permutations.size(); k += 3) {
    commands.push_back(command(permutations[permutations.size() - 1 - k]));
  }
  const std::vector<std::string> texts = {"abce", "dcba", "a'bx", "xx'ab cd", "bad'", "cab"};
  test::TempDir dir;
  expect_reference_results(dir, commands, texts);
}

TEST(CommandMatcher, ManyThreadsShareOneMatcher) {
  TextMaker maker(5);
  const Json commands = random_commands(maker, 60);
  const CommandMatcher matcher(commands);
  std::vector<std::string> texts;
  for (int n = 0; n < 40; ++n) {
    texts.push_back(u32_to_utf8(maker.mutate(
        u32(commands[maker.pick(commands.size())].value("phrase", "x")), FULL_ALPHABET)));
  }
  std::vector<FuzzyMatch> expected;
  // The reference answers are computed before any thread starts, with the same matcher, so a
  // difference later can only come from concurrent use.
  for (const auto& t : texts) expected.push_back(matcher.find_fuzzy(t, 0.0));
  // One counter per thread: different int elements may be written concurrently without a lock,
  // which would not hold for the packed bits of a vector<bool>.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < wrong.size(); ++w) {
    // w is copied because the loop variable changes while the thread runs. Everything else is
    // captured by reference and must outlive the join below.
    threads.emplace_back([&, w] {
      for (int pass = 0; pass < 5; ++pass) {
        for (std::size_t k = 0; k < texts.size(); ++k) {
          // Each thread starts at another text, 0, 7, 14 and so on modulo 40, so different queries
          // overlap in time; each pass still visits every text once.
          const std::size_t i = (k + w * 7) % texts.size();
          if (!(matcher.find_fuzzy(texts[i], 0.0) == expected[i])) ++wrong[w];
          (void)matcher.find_strict(texts[i]);
        }
      }
    });
  }
  // The counters are read only after all threads have finished, so the checks run on the main
  // thread without a race.
  for (auto& t : threads) t.join();
  for (int n : wrong) EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace quorix::voice
