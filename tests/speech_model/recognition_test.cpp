// The generated speech model through the real libvosk: the program's default phrases spoken
// by espeak-ng voices, speeds and pitches that training never used come out as their exact
// text; other words seldom come out as a phrase; silence and noise give nothing; a runtime
// grammar keeps to its phrases; a tuned view of the model ends utterances sooner without
// cutting a command at a pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>

#include "platform/linux/audio/vosk_speech.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"
#include "tests/speech_model/speech_model_support.h"
#include "voice/command_grammar.h"
#include "voice/command_list.h"
#include "voice/model_view.h"
#include "voice/recognition_session.h"

namespace quorix {
namespace {

// Voices of espeak-ng that training did not hear, each at speeds and pitches off the training
// grid.
const std::vector<test::Voice> HELD_OUT = {
    {"fr+m8", 135, 12},    {"fr+m8", 255, 87},    {"fr+michel", 175, 63}, {"fr+michel", 215, 38},
    {"fr+steph", 255, 87}, {"fr+steph", 135, 12}, {"fr+paul", 215, 38},   {"fr+paul", 175, 63},
    {"fr-BE", 135, 12},    {"fr-BE", 255, 87},    {"fr-CH+f3", 175, 63},  {"fr-CH+f3", 215, 38},
    {"fr+Andy", 255, 87},  {"fr+Andy", 135, 12},  {"fr+edward", 215, 38}, {"fr+edward", 175, 63},
};
// The share of held-out utterances that must come out exactly.
constexpr double MIN_EXACT_SHARE = 0.98;
// How many of the unknown words' 48 utterances may come out as a phrase (today about a third
// do: the garbage word is a crude model of all other speech).
constexpr int MAX_FALSE_PHRASES = 24;

class SpeechModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto dir = test::test_model_dir(why);
    ASSERT_TRUE(dir) << why;
    model_dir_ = *dir;
    ASSERT_TRUE(engine_.available()) << engine_.load_failure();
    engine_.set_log_level(-1);
  }

  std::vector<std::string> recognise(const std::string& pcm) {
    if (!model_) model_ = engine_.load_model(model_dir_);
    auto recognizer = model_->create_recognizer(test::SAMPLE_RATE_HZ);
    return test::recognise(*recognizer, pcm);
  }

  test::TempDir work_;
  std::filesystem::path model_dir_;
  VoskSpeechEngine engine_{{test::vosk_dir()}};
  std::shared_ptr<SpeechModel> model_;
};

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : " | ") + t;
  return out;
}

// The model is made from tests/data/speech_model/phrases.txt: that list must be the program's.
TEST(SpeechModelPhrases, ThePhraseListIsTheProgramsDefaultCommandList) {
  std::istringstream in(test::read_text(test::data_file("speech_model/phrases.txt")));
  Json listed = Json::array();
  std::string line;
  while (std::getline(in, line)) {
    if (trim(line).empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    Json entry{{"phrase", fields.at(0)}, {"synonyms", Json::array()}};
    for (std::size_t i = 1; i < fields.size(); ++i) entry["synonyms"].push_back(fields[i]);
    listed.push_back(entry);
  }
  Json defaults = Json::array();
  for (const Json& item : voice::default_commands())
    defaults.push_back({{"phrase", item["phrase"]}, {"synonyms", item["synonyms"]}});
  EXPECT_EQ(listed, defaults);
}

TEST_F(SpeechModelTest, HeldOutVoicesGiveTheExactPhrase) {
  const Json training = test::read_training_conditions(model_dir_);
  const auto trained = [&](const char* key, const Json& value) {
    const Json& list = training.at(key);
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  for (const auto& v : HELD_OUT) {
    ASSERT_FALSE(trained("voices", v.name)) << v.name;
    ASSERT_FALSE(trained("speeds", v.speed)) << v.speed;
    ASSERT_FALSE(trained("pitches", v.pitch)) << v.pitch;
  }
  // Every phrase and every synonym that sounds different from the others.
  std::set<std::string> items;
  for (const auto& [spelling, item] : test::read_heard_as(model_dir_)) items.insert(item);
  for (const Json& command : voice::default_commands())
    EXPECT_TRUE(items.count(command["phrase"].get<std::string>())) << command["phrase"];

  int exact = 0;
  int total = 0;
  std::vector<std::string> misses;
  for (const auto& v : HELD_OUT) {
    for (const std::string& item : items) {
      const std::string pcm = test::render_speech(item, v, work_.path());
      ASSERT_FALSE(pcm.empty()) << "espeak-ng/sox: " << item << " / " << v.name;
      const std::string heard = joined(recognise(pcm));
      ++total;
      if (heard == item) {
        ++exact;
      } else {
        misses.push_back(v.name + " " + std::to_string(v.speed) + " " + std::to_string(v.pitch) +
                         " « " + item + " » → « " + heard + " »");
      }
    }
  }
  const double share = static_cast<double>(exact) / total;
  std::cout << "[ figure ] held-out exact: " << exact << "/" << total << " = " << share * 100
            << " %\n";
  for (const auto& m : misses) std::cout << "  miss: " << m << "\n";
  EXPECT_GE(share, MIN_EXACT_SHARE) << ::testing::PrintToString(misses);
}

// Everyday words outside the phrase list, spoken by held-out voices, should come out as unknown
// words or as nothing; each text that holds a phrase's word counts against the bound (a model
// made to favour its phrases over the garbage word would pass the exact-phrase test and fail
// here).
TEST_F(SpeechModelTest, WordsOutsideThePhraseListGiveNoPhrase) {
  const std::vector<std::string> words = {"fromage",   "bicyclette", "maison",    "ordinateur",
                                          "parapluie", "chocolat",   "montagne",  "téléphone",
                                          "lumière",   "jardin",     "crocodile", "pantalon"};
  const std::vector<test::Voice> voices = {
      {"fr+michel", 175, 63}, {"fr+steph", 215, 38}, {"fr+Andy", 255, 87}, {"fr+edward", 175, 63}};
  int phrases = 0;
  std::vector<std::string> heard_as_phrase;
  for (const auto& v : voices) {
    for (const std::string& word : words) {
      const std::string pcm = test::render_speech(word, v, work_.path());
      ASSERT_FALSE(pcm.empty()) << "espeak-ng/sox: " << word << " / " << v.name;
      for (const std::string& text : recognise(pcm)) {
        std::istringstream in(text);
        std::string w;
        bool only_unknown = true;
        while (in >> w) only_unknown = only_unknown && w == "[unk]";
        if (!only_unknown) {
          ++phrases;
          heard_as_phrase.push_back(v.name + " « " + word + " » → « " + text + " »");
        }
      }
    }
  }
  std::cout << "[ figure ] unknown words heard as a phrase: " << phrases << "/"
            << words.size() * voices.size() << "\n";
  for (const auto& m : heard_as_phrase) std::cout << "  false: " << m << "\n";
  EXPECT_LE(phrases, MAX_FALSE_PHRASES) << ::testing::PrintToString(heard_as_phrase);
}

TEST_F(SpeechModelTest, SilenceAndNoiseGiveNothing) {
  struct Case {
    const char* what;
    std::string pcm;
  };
  const std::vector<Case> cases = {
      {"digital silence", test::silence_pcm(4.0)},
      {"faint hiss", test::noise_pcm(4.0, 30.0, 1)},
      {"loud hiss", test::noise_pcm(4.0, 1500.0, 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(recognise(c.pcm)), "") << c.what;
}

TEST_F(SpeechModelTest, AGrammarKeepsToItsPhrasesAndHearsTheOthersAsUnknown) {
  if (!model_) model_ = engine_.load_model(model_dir_);
  EXPECT_TRUE(engine_.folder_supports_grammar(model_dir_));
  ASSERT_TRUE(model_->supports_grammar());
  EXPECT_TRUE(model_->knows_word("d'atterrissage"));
  EXPECT_TRUE(model_->knows_word("[unk]"));
  EXPECT_FALSE(model_->knows_word("atterrissage"));
  const std::vector<std::string> grammar = {"scanner", "mode quantique", "[unk]"};
  const test::Voice voice{"fr+m8", 165, 42};
  struct Case {
    const char* spoken;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"scanner", true},           {"mode quantique", true},        {"bouclier", false},
      {"poste combustion", false}, {"train d'atterrissage", false},
  };
  for (const auto& c : cases) {
    auto recognizer = model_->create_grammar_recognizer(test::SAMPLE_RATE_HZ, grammar);
    const std::string pcm = test::render_speech(c.spoken, voice, work_.path());
    ASSERT_FALSE(pcm.empty());
    const std::vector<std::string> texts = test::recognise(*recognizer, pcm);
    if (c.allowed) {
      EXPECT_EQ(joined(texts), c.spoken);
    } else {
      // Only unknown words: none of the grammar's phrases, and not the phrase spoken.
      ASSERT_FALSE(texts.empty()) << c.spoken << " was not heard at all";
      for (const std::string& text : texts) {
        std::istringstream words(text);
        std::string w;
        while (words >> w) EXPECT_EQ(w, "[unk]") << c.spoken << " → " << text;
      }
    }
  }
}

TEST_F(SpeechModelTest, ResultsListTheirWordsWithConfidences) {
  if (!model_) model_ = engine_.load_model(model_dir_);
  auto recognizer = model_->create_recognizer(test::SAMPLE_RATE_HZ);
  const std::string audio =
      test::silence_pcm(0.3) +
      test::render_speech("mode quantique", {"fr+m8", 165, 42}, work_.path()) +
      test::silence_pcm(2.0);
  std::optional<voice::Utterance> heard;
  for (std::size_t pos = 0; pos < audio.size() && !heard; pos += test::BLOCK_BYTES) {
    if (recognizer->accept_waveform(std::string_view(audio).substr(pos, test::BLOCK_BYTES))) {
      heard = voice::parse_utterance(recognizer->final_result());
    }
  }
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->text, "mode quantique");
  ASSERT_TRUE(heard->mean_confidence);
  EXPECT_GT(*heard->mean_confidence, 0.0);
  EXPECT_LE(*heard->mean_confidence, 1.0);
}

// How many blocks of silence after the speech the recogniser needs to end the utterance, and
// what it heard; nothing when it never ended it.
std::optional<std::pair<std::size_t, std::string>> blocks_to_end(SpeechRecognizer& recognizer,
                                                                 const std::string& speech) {
  const std::string lead = test::silence_pcm(0.3) + speech;
  std::string audio = lead;
  // The speech ends in a block of its own: the count starts with the next one.
  audio += std::string(test::BLOCK_BYTES - lead.size() % test::BLOCK_BYTES, '\0');
  const std::size_t speech_blocks = audio.size() / test::BLOCK_BYTES;
  audio += test::silence_pcm(3.0);
  for (std::size_t b = 0; b * test::BLOCK_BYTES < audio.size(); ++b) {
    const auto piece = std::string_view(audio).substr(b * test::BLOCK_BYTES, test::BLOCK_BYTES);
    if (recognizer.accept_waveform(piece)) {
      return std::make_pair(b + 1 - speech_blocks,
                            voice::parse_utterance(recognizer.final_result()).text);
    }
  }
  return std::nullopt;
}

TEST_F(SpeechModelTest, ATunedViewEndsUtterancesSoonerWithTheSameText) {
  std::shared_ptr<SpeechModel> quick;
  {
    voice::TunedModelView view(model_dir_, work_.path(), voice::Reactivity::VeryFast);
    quick = engine_.load_model(view.folder());
  }  // the view is gone: the library holds the whole model
  if (!model_) model_ = engine_.load_model(model_dir_);
  for (const char* phrase : {"train d'atterrissage", "scanner", "mode quantique", "bouclier"}) {
    const std::string speech =
        test::trim_quiet_ends(test::render_speech(phrase, {"fr+m8", 165, 42}, work_.path()));
    auto standard_recognizer = model_->create_recognizer(test::SAMPLE_RATE_HZ);
    auto quick_recognizer = quick->create_recognizer(test::SAMPLE_RATE_HZ);
    const auto standard = blocks_to_end(*standard_recognizer, speech);
    const auto fast = blocks_to_end(*quick_recognizer, speech);
    ASSERT_TRUE(standard && fast) << phrase;
    EXPECT_EQ(fast->second, phrase);
    EXPECT_EQ(standard->second, phrase);
    // The model's own 0.5 s against 0.1 s of trailing silence: at least three blocks sooner.
    EXPECT_LE(fast->first + 3, standard->first) << phrase;
  }
}

// The session of the listen thread on the real library, with the program's default list and
// the quickest reactivity: a pause inside a two-word command waits for the longer rules, which
// the tuning leaves as they are, so the command comes in one piece.
TEST_F(SpeechModelTest, APauseInsideACommandDoesNotCutItUnderTheQuickestReactivity) {
  voice::SessionSetup setup;
  setup.model_dir = model_dir_;
  setup.work_dir = work_.path();
  setup.reactivity = voice::Reactivity::VeryFast;
  setup.grammar = voice::grammar_groups(voice::default_commands(), "", {});
  voice::RecognitionSession session(engine_, setup, {});
  ASSERT_EQ(session.mode(), voice::RecognitionMode::Grammar);
  const test::Voice voice{"fr+m8", 165, 42};
  for (const auto& [first, second] : std::vector<std::pair<std::string, std::string>>{
           {"mode", "quantique"}, {"poste", "combustion"}, {"train", "d'atterrissage"}}) {
    const std::string a = test::trim_quiet_ends(test::render_speech(first, voice, work_.path()));
    const std::string b = test::trim_quiet_ends(test::render_speech(second, voice, work_.path()));
    for (double pause_s : {0.3, 0.6}) {
      const std::string audio =
          test::silence_pcm(0.3) + a + test::silence_pcm(pause_s) + b + test::silence_pcm(2.5);
      std::vector<std::string> texts;
      for (std::size_t pos = 0; pos < audio.size(); pos += test::BLOCK_BYTES) {
        for (const voice::Utterance& u :
             session.accept(std::string_view(audio).substr(pos, test::BLOCK_BYTES))) {
          if (!u.text.empty()) texts.push_back(u.text);
        }
      }
      EXPECT_EQ(texts, std::vector<std::string>{first + " " + second}) << pause_s << " s";
    }
  }
}

}  // namespace
}  // namespace quorix
