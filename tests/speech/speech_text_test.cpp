// The text side of speech output: formatting marks, stop phrases, the mute rule and the items.
#include <gtest/gtest.h>

#include <string>

#include "speech/markdown.h"
#include "speech/speech_gate.h"
#include "speech/speech_item.h"

namespace quorix::speech {
namespace {

// Checks both directions of the text around speech: what is taken out of a text before it is
// spoken, and what happens to a text heard while speech is running or has just ended. The rules
// are mostly laid out as tables of input and expected result, where a row often pins one edge
// case. The last tests cover the queued item, which joins the stripping of marks with the choice
// of a voice.
TEST(StripMarkdown, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Texte normal, sans marque.", "Texte normal, sans marque."},
      {"**gras** et *italique*", "gras et italique"},
      {"__gras__ et _penché_", "gras et penché"},
      {"le `code` ici", "le code ici"},
      {"```\nbloc\n```", "\nbloc\n"},
      {"# Titre\ntexte", "Titre\ntexte"},
      {"### Titre\n## Sous-titre", "Titre\nSous-titre"},
      {"####### Sept", " Sept"},  // six removed with no blank after them, the last by step 8
      {"#hashtag", "hashtag"},
      {"intro\n- un\n- deux", "intro\nun\ndeux"},
      {"  * point\n\t+ plus", "point\nplus"},
      {"a\n-\nb", "a\nb"},  // the blanks after a bullet include the line break
      {"-5 degrés", "-5 degrés"},
      {"mot_clé", "motclé"},
      {"snake_case_name", "snakecasename"},
      {"2*3*4", "234"},
      {"un *mot* ici", "un mot ici"},
      {"**gras\nsuite**", "gras\nsuite"},  // pairs do not span lines
      {"*É*té", "Été"},                    // closing mark followed by a letter: only step 8
      {"x **a** y **b** z", "x a y b z"},  // as few characters as possible
      {"texte #1 et C#", "texte 1 et C"},
      {"- **Quantum** : `saut`", "Quantum : saut"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(strip_markdown_for_speech(input), expected) << input;
}

TEST(StripMarkdown, InvalidUtf8DoesNotThrow) {
  // The byte 0xFF cannot occur in UTF-8. It comes out as the replacement character U+FFFD, whose
  // encoding is EF BF BD, and the marks around it are still removed.
  EXPECT_EQ(strip_markdown_for_speech("**a\xff**"), "a\xEF\xBF\xBD");
}

TEST(StopPhrase, Table) {
  struct Case {
    const char* text;
    const char* name;
    bool stop;
  };
  // A stop phrase needs both the name and a stop word, in either order. Case and the blanks around
  // the name do not count, and a blank name matches nothing, so a bare "stop" is not enough.
  // "tarsatop" holds the name but no whole "stop".
  const Case cases[] = {
      {"tarsa stop", "Tarsa", true},
      {"tarsa stoppe", "Tarsa", true},
      {"tarsa arrête", "Tarsa", true},
      {"arrete tarsa", "Tarsa", true},
      {"tarsa silence", "Tarsa", true},
      {"tarsa tais-toi", "Tarsa", true},
      {"tarsa tais toi", "Tarsa", true},
      {"chut tarsa", "Tarsa", true},
      {"tarsa arrêtez", "Tarsa", true},  // containment, also inside longer words
      {"tarsatop", "Tarsa", false},
      {"TARSA STOP", "Tarsa", true},
      {"tarsa stop", "  TARSA  ", true},
      {"stop", "Tarsa", false},
      {"tarsa", "Tarsa", false},
      {"tarsa dis bonjour", "Tarsa", false},
      {"stop", "", false},
      {"stop", "   ", false},
      {"", "Tarsa", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_stop_phrase(c.text, c.name), c.stop) << c.text;
}

TEST(SpeechGate, Table) {
  struct Case {
    const char* text;
    bool speaking;
    double mute_until;
    double now;
    HeardTextAction action;
  };
  using A = HeardTextAction;
  // The end of the grace time is exclusive: at 100.0 a limit of 100.6 still discards, while a
  // limit of 100.0 dispatches. A stop phrase interrupts only while speech is running; in the grace
  // time it is discarded, and afterwards it is an ordinary text.
  const Case cases[] = {
      {"tarsa train", false, 0.0, 100.0, A::Dispatch},
      {"tarsa train", false, 100.0, 100.0, A::Dispatch},  // the grace time has just ended
      {"tarsa train", false, 100.6, 100.0, A::Discard},   // grace time
      {"tarsa stop", false, 100.6, 100.0, A::Discard},    // stop phrase after the speech
      {"tarsa train", true, 0.0, 100.0, A::Discard},
      {"tarsa stop", true, 0.0, 100.0, A::InterruptSpeech},
      {"stop", true, 0.0, 100.0, A::Discard},
      {"", true, 0.0, 100.0, A::Discard},
      {"tarsa stop", false, 0.0, 100.0, A::Dispatch},  // nothing to stop: dispatched as usual
  };
  for (const Case& c : cases)
    EXPECT_EQ(heard_text_action(c.text, c.speaking, c.mute_until, c.now, "Tarsa"), c.action)
        << c.text << " speaking=" << c.speaking << " until=" << c.mute_until;
  // Either reason is enough to mute: speech in progress, even with a limit long past, or a limit
  // still ahead.
  EXPECT_TRUE(is_speech_muted(true, 0.0, 5.0));
  EXPECT_TRUE(is_speech_muted(false, 5.6, 5.0));
  EXPECT_FALSE(is_speech_muted(false, 5.0, 5.0));
}

TEST(SpeechItem, BlankTextQueuesNothing) {
  // A given or configured voice does not save a blank text: the result is empty in both calls.
  EXPECT_FALSE(make_speech_item(" \t\n ", std::nullopt, "fr_FR-tom-medium"));
  EXPECT_FALSE(make_speech_item("", "fr_FR-tom-medium", std::nullopt));
}

TEST(SpeechItem, TextEmptyAfterStrippingIsStillQueued) {
  // The text is judged blank before the marks are removed. " ** " passes that check and only then
  // becomes empty, so code that takes items must accept an empty text.
  std::optional<SpeechItem> item = make_speech_item(" ** ", std::nullopt, std::nullopt);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text, "");
}

TEST(SpeechItem, VoiceChoice) {
  const std::optional<std::string> configured = "fr_FR-siwis-low";
  std::optional<SpeechItem> given =
      make_speech_item("  **Salut**  ", "fr_FR-tom-medium", configured);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->text, "Salut");
  EXPECT_EQ(given->piper_voice, "fr_FR-tom-medium");
  // An empty voice string counts as no voice given, so the configured one is used. With neither,
  // the item is still made and carries no voice; the check before synthesis is what turns that
  // into an error.
  EXPECT_EQ(make_speech_item("Salut", std::nullopt, configured)->piper_voice, configured);
  EXPECT_EQ(make_speech_item("Salut", "", configured)->piper_voice, configured);
  EXPECT_EQ(make_speech_item("Salut", std::nullopt, std::nullopt)->piper_voice, std::nullopt);
}

}  // namespace
}  // namespace quorix::speech
