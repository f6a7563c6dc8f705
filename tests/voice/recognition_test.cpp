// What the listen thread hears through: the reactivity's model options and the tuned view of
// the model folder, the command grammar, and the recognition session that routes the blocks
// between the grammar recogniser and the free-form one.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/test/audio/scripted_speech.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"
#include "voice/command_grammar.h"
#include "voice/command_list.h"
#include "voice/model_view.h"
#include "voice/reactivity.h"
#include "voice/recognition_session.h"
#include "voice/voice_texts.h"

namespace quorix::voice {
namespace {

namespace fs = std::filesystem;

// ---- Reactivity ----

TEST(Reactivity, TextsAndTrailingSilences) {
  // Going through the text and back must land on the same value, so two reactivities can never
  // share one text.
  for (Reactivity r : {Reactivity::Standard, Reactivity::Fast, Reactivity::VeryFast}) {
    EXPECT_EQ(reactivity_from_text(reactivity_text(r)), r);
  }
  // An unrecognised text gives an empty result instead of falling back to some default reactivity.
  EXPECT_FALSE(reactivity_from_text("Rapide"));
  // Standard has no silence of its own, which is different from a silence of zero: the model's
  // configured value is then left alone.
  EXPECT_EQ(reactivity_trailing_silence_s(Reactivity::Standard), std::nullopt);
  EXPECT_EQ(reactivity_trailing_silence_s(Reactivity::Fast), 0.2);
  EXPECT_EQ(reactivity_trailing_silence_s(Reactivity::VeryFast), 0.1);
}

TEST(Reactivity, TunedConfigurationReplacesOnlyItsOwnOptions) {
  // The sample mixes the awkward forms: a carriage return, an indented option whose value follows
  // a space, an option whose name merely begins like a tuned one, and a last line without a
  // newline.
  const std::string conf =
      "--min-active=200\n"
      "--endpoint.rule2.min-trailing-silence=0.5\r\n"
      "--endpoint.rule2.min-trailing-silence-extra=7\n"  // another option, kept
      "  --frames-per-chunk 51\n"
      "--endpoint.rule3.min-trailing-silence=1.0\n"
      "--endpoint.rule4.min-trailing-silence=2.0";
  // Standard hands the text back byte for byte, carriage return and missing last newline included.
  EXPECT_EQ(tuned_model_conf(conf, Reactivity::Standard), conf);
  // The old rule2 line (0.5) and the indented chunk line (51) disappear and their new values are
  // appended at the end. The "-extra" option stays because names are compared whole, not by
  // prefix. The last line gains its missing newline, without which the first appended option would
  // run into it, and 0.2 is written with two decimals, as 0.20.
  EXPECT_EQ(tuned_model_conf(conf, Reactivity::Fast),
            "--min-active=200\n"
            "--endpoint.rule2.min-trailing-silence-extra=7\n"
            "--endpoint.rule3.min-trailing-silence=1.0\n"
            "--endpoint.rule4.min-trailing-silence=2.0\n"
            "--endpoint.rule2.min-trailing-silence=0.20\n"
            "--frames-per-chunk=9\n");
  // An empty configuration yields just the two tuned options, with no blank line in front.
  EXPECT_EQ(tuned_model_conf("", Reactivity::VeryFast),
            "--endpoint.rule2.min-trailing-silence=0.10\n--frames-per-chunk=9\n");
}

// ---- The tuned view of a model folder ----

class ModelFolder : public ::testing::Test {
 protected:
  // The model has files in subfolders and one at its top level, so that a view must cover both;
  // the work folder is its sibling and starts empty.
  ModelFolder() {
    test::write_text(model / "am" / "final.mdl", "acoustic");
    test::write_text(model / "graph" / "HCLr.fst", "graph");
    test::write_text(model / "conf" / "model.conf", "--beam=13.0\n");
    test::write_text(model / "conf" / "mfcc.conf", "--use-energy=false\n");
    test::write_text(model / "README", "notes");
    fs::create_directories(work);
  }
  // Members are initialised in the order they are declared, so the temporary folder must stay
  // ahead of the two paths built from it.
  test::TempDir dir;
  fs::path model = dir / "model";
  fs::path work = dir / "work";
};

TEST_F(ModelFolder, AViewLinksTheModelAndCarriesItsOwnConfiguration) {
  // The path is kept outside the inner scope so that the folder can still be looked for after the
  // view's destructor has run.
  fs::path folder;
  {
    TunedModelView view(model, work, Reactivity::VeryFast);
    folder = view.folder();
    EXPECT_EQ(folder.parent_path(), work);
    // The model's files are reached through links (symbolic, or hard on Windows), not copies.
    for (const char* file : {"am/final.mdl", "graph/HCLr.fst", "README"}) {
      EXPECT_TRUE(fs::equivalent(folder / file, model / file)) << file;
    }
    EXPECT_EQ(test::read_text(folder / "am" / "final.mdl"), "acoustic");
    // The view needs a conf folder of its own: through a link, writing the tuned model.conf would
    // change the model's file.
    EXPECT_FALSE(fs::is_symlink(folder / "conf"));
    EXPECT_FALSE(fs::equivalent(folder / "conf" / "model.conf", model / "conf" / "model.conf"));
    // The other configuration files come through with their content unchanged; model.conf alone is
    // tuned.
    EXPECT_EQ(test::read_text(folder / "conf" / "mfcc.conf"), "--use-energy=false\n");
    EXPECT_EQ(test::read_text(folder / "conf" / "model.conf"),
              tuned_model_conf("--beam=13.0\n", Reactivity::VeryFast));
  }
  // Gone with its links; the model itself is whole and unchanged.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(test::read_text(model / "am" / "final.mdl"), "acoustic");
  EXPECT_EQ(test::read_text(model / "graph" / "HCLr.fst"), "graph");
  EXPECT_EQ(test::read_text(model / "conf" / "model.conf"), "--beam=13.0\n");
}

TEST_F(ModelFolder, AModelWithoutConfigurationGetsOneAndAFolderWithoutConfIsRefused) {
  // The conf folder remains, with mfcc.conf in it. A missing model.conf is treated as an empty
  // one, so the view still gets the tuned options.
  fs::remove(model / "conf" / "model.conf");
  {
    TunedModelView view(model, work, Reactivity::Fast);
    EXPECT_EQ(test::read_text(view.folder() / "conf" / "model.conf"),
              tuned_model_conf("", Reactivity::Fast));
  }
  fs::remove_all(model / "conf");
  // The extra parentheses keep the macro from splitting the braced arguments at their commas.
  EXPECT_THROW((TunedModelView{model, work, Reactivity::Fast}), std::exception);
  EXPECT_TRUE(fs::is_empty(work));  // nothing left behind
}

TEST_F(ModelFolder, StaleViewsAreRemovedWithoutTouchingTheModel) {
  fs::path left;
  {
    // Renaming the folder while the view is alive means that its destructor no longer finds it, so
    // the links to the model survive the scope.
    TunedModelView view(model, work, Reactivity::Fast);
    left = work / ".model-view-left";
    fs::rename(view.folder(), left);  // as a process ended during a load leaves it
  }
  test::write_text(work / ".model-view-note.txt", "not a view");
  test::write_text(work / "audio_config.json", "{}");
  // The leftover folder still links to the model, so the cleanup has to remove the links
  // themselves and not what they lead to.
  remove_stale_model_views(work);
  EXPECT_FALSE(fs::exists(left));
  // The name prefix is not enough to be removed: this plain file shares it with the leftover view
  // and stays.
  EXPECT_TRUE(fs::exists(work / ".model-view-note.txt"));
  EXPECT_TRUE(fs::exists(work / "audio_config.json"));
  EXPECT_EQ(test::read_text(model / "am" / "final.mdl"), "acoustic");
}

// ---- The command grammar ----

TEST(CommandGrammar, GroupsOfTheDefaultListAndTheName) {
  const std::vector<GrammarGroup> groups =
      grammar_groups(default_commands(), "  Tarsa ", {"stop", "tais-toi"});
  // Five default commands, the name alone, and the name with each of two stop words: 5 + 1 + 2 =
  // 8.
  ASSERT_EQ(groups.size(), 8u);
  EXPECT_EQ(groups[0].name, "train d'atterrissage");
  // The triggers that the matching compares with, duplicates and all.
  EXPECT_EQ(groups[0].phrases,
            (std::vector<std::string>{
                "train d'atterrissage", "train d atterrissage", "train datterrissage",
                "train d atterrissage", "train d atterrissage", "train d'atterissage",
                "train d atterissage", "train d aterissage", "train d aterissage"}));
  EXPECT_TRUE(groups[0].command);
  // The blanks and the capital of the given name are gone. Its group follows the five commands, at
  // index 5, and is not marked as a command.
  EXPECT_EQ(groups[5], (GrammarGroup{"tarsa", {"tarsa"}, false, true}));
  EXPECT_EQ(groups[6], (GrammarGroup{"tarsa stop", {"tarsa stop"}, false, false}));
  EXPECT_EQ(groups[7].phrases, std::vector<std::string>{"tarsa tais-toi"});
  // No name: no wake-word groups; titles and blank commands give none.
  const Json list =
      Json::array({Json{{"type", "title"}, {"text", "Vol"}}, Json{{"phrase", " "}, {"keys", "a"}},
                   Json{{"phrase", "Scanner"}, {"keys", "v"}, {"synonyms", {"radar"}}}});
  // A phrase gives three forms and a synonym two. Without an apostrophe these forms are all equal,
  // hence "scanner" three times and "radar" twice.
  EXPECT_EQ(grammar_groups(list, " ", {"stop"}),
            (std::vector<GrammarGroup>{
                {"scanner", {"scanner", "scanner", "scanner", "radar", "radar"}, true, true}}));
}

TEST(CommandGrammar, KeepsThePhrasesTheModelCanSayAndNamesTheOthers) {
  // "atterrissage" without its article is left out on purpose, so "train d atterrissage" is
  // unusable while the form with the apostrophe remains.
  const std::set<std::string> vocabulary = {
      "train", "d'atterrissage", "d", "scanner", "mode", "quantique", "tarsa", "stop", "[unk]"};
  const auto knows = [&](std::string_view w) { return vocabulary.count(std::string(w)) > 0; };
  const std::vector<GrammarGroup> groups = {
      {"train d'atterrissage",
       {"train d'atterrissage", "train d atterrissage", "train  d'atterrissage"},
       true,
       true},
      {"bouclier", {"bouclier", "boucliers"}, true, true},
      {"scanner", {"scanner", "scanner"}, true, true},
      {"tarsa", {"tarsa"}, false, true},
      {"tarsa chut", {"tarsa chut"}, false, false},
      {"tarsa stop", {"tarsa stop"}, false, false},
  };
  const CommandGrammar grammar = build_command_grammar(groups, knows);
  // The phrase with two spaces is rebuilt with one, equals the first and is not added again; the
  // second "scanner" goes the same way.
  EXPECT_EQ(grammar.phrases, (std::vector<std::string>{"train d'atterrissage", "scanner", "tarsa",
                                                       "tarsa stop", "[unk]"}));
  // "tarsa chut" cannot be heard either, but its group has named_when_unheard off, so it brings no
  // warning.
  EXPECT_EQ(grammar.unheard, std::vector<std::string>{"bouclier"});
  EXPECT_TRUE(grammar.has_commands);

  // Only the name and stop phrases left: no command, and no unknown word the model lacks.
  const CommandGrammar none = build_command_grammar(
      {groups[1], groups[3]}, [](std::string_view w) { return w == "tarsa"; });
  // "bouclier" is unknown here and the name does not count as a command, so nothing makes this
  // grammar worth using.
  EXPECT_FALSE(none.has_commands);
  EXPECT_EQ(none.phrases, std::vector<std::string>{"tarsa"});
}

// ---- Results ----

TEST(Utterances, TextAndMeanConfidence) {
  // The mean covers the two words, (1.0 + 0.5) / 2 = 0.75, and the blanks around the text are
  // trimmed.
  const Utterance u = parse_utterance(
      R"({"result": [{"conf": 1.0, "word": "mode"}, {"conf": 0.5, "word": "quantique"}],
          "text": " mode quantique "})");
  EXPECT_EQ(u.text, "mode quantique");
  EXPECT_DOUBLE_EQ(*u.mean_confidence, 0.75);
  // Without word results, or with words that carry no confidence, the mean is absent. A zero would
  // read as a very poor recognition.
  EXPECT_EQ(parse_utterance(R"({"text": "scanner"})").mean_confidence, std::nullopt);
  EXPECT_EQ(parse_utterance(R"({"result": [{"word": "x"}], "text": "x"})").mean_confidence,
            std::nullopt);
  // Valid JSON that is not an object gives an empty utterance and does not throw.
  EXPECT_EQ(parse_utterance("[1]"), Utterance{});
}

// ---- The recognition session ----

std::string block(std::int16_t level) {
  std::string out;
  for (int i = 0; i < 160; ++i) {
    // Each sample is written as 16 bits, low byte first: 3000 is 0x0BB8, so the bytes are B8 then
    // 0B. A block of 160 samples has 320 bytes.
    out.push_back(static_cast<char>(level & 0xFF));
    out.push_back(static_cast<char>((level >> 8) & 0xFF));
  }
  return out;
}

// In these tests an utterance ends with the first quiet block after a loud one, so LOUD, QUIET is
// the shortest that gives a text.
const std::string LOUD = block(3000);
const std::string QUIET = block(0);

std::vector<GrammarGroup> test_groups() {
  // These groups give the grammar four phrases, in order: "scanner", "mode quantique", "tarsa" and
  // "tarsa stop". Tests below rely on that order.
  return grammar_groups(Json::array({Json{{"phrase", "scanner"}, {"keys", "v"}},
                                     Json{{"phrase", "mode quantique"}, {"keys", "b"}}}),
                        "tarsa", {"stop"});
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    test::write_text(model / "am" / "final.mdl", "x");
    test::write_text(model / "conf" / "model.conf", "--beam=13.0\n");
    // Tests that want a session without a grammar switch this off before they call make().
    engine.set_grammar_support(true);
  }

  // The hooks capture the fixture, so a session must not outlive it; the tests keep theirs in
  // local variables.
  std::unique_ptr<RecognitionSession> make(Reactivity reactivity,
                                           std::vector<GrammarGroup> groups = test_groups()) {
    SessionSetup setup;
    setup.model_dir = model;
    setup.work_dir = dir.path();
    setup.reactivity = reactivity;
    setup.grammar = std::move(groups);
    RecognitionSession::Hooks hooks;
    // Plays the dispatch: it records each text it is asked about and wants a free-form hearing
    // when the name is in it.
    hooks.hear_free_form = [this](std::string_view text) {
      asked.emplace_back(text);
      return text.find("tarsa") != std::string_view::npos;
    };
    // The flag is read at each call, so a test can change it between two feeds of the same
    // session.
    hooks.next_free_form = [this] { return awaiting; };
    hooks.log = [this](std::string_view msg, std::string_view) { logs.emplace_back(msg); };
    return std::make_unique<RecognitionSession>(engine, setup, std::move(hooks));
  }

  // Feeds the blocks and gives the texts of the utterances they ended.
  std::vector<std::string> feed(RecognitionSession& s, const std::vector<std::string>& blocks) {
    // One block can end no utterance or several, so the texts are gathered across all the blocks.
    std::vector<std::string> texts;
    for (const auto& b : blocks) {
      for (const Utterance& u : s.accept(b)) texts.push_back(u.text);
    }
    return texts;
  }

  test::TempDir dir;
  fs::path model = dir / "model";
  ScriptedSpeechEngine engine;
  std::vector<std::string> asked;
  std::vector<std::string> logs;
  bool awaiting = false;
};

TEST_F(SessionTest, WithoutGrammarSupportOneFreeFormRecogniserHearsEverything) {
  engine.set_grammar_support(false);
  auto s = make(Reactivity::Standard);
  EXPECT_EQ(s->mode(), RecognitionMode::FreeForm);
  engine.script_texts({"tarsa quelle heure est-il", "[unk] scanner"});
  // Free-form text is passed on as it is, "[unk]" included; the grammar's results, by contrast,
  // have that word taken out.
  EXPECT_EQ(feed(*s, {LOUD, QUIET, LOUD, QUIET}),
            (std::vector<std::string>{"tarsa quelle heure est-il", "[unk] scanner"}));
  ASSERT_EQ(engine.recognizers().size(), 1u);
  EXPECT_FALSE(engine.recognizers()[0].grammar);
  // With a single recogniser there is nothing to route, so the hook is not consulted, and Standard
  // loads the model's folder directly, without a view.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(engine.loaded_folders(), std::vector<fs::path>{model});
}

TEST_F(SessionTest, TheGrammarHearsCommandsAndLeavesOutTheUnknownWords) {
  auto s = make(Reactivity::Standard);
  EXPECT_EQ(s->mode(), RecognitionMode::Grammar);
  ASSERT_EQ(engine.recognizers().size(), 1u);
  EXPECT_EQ(
      engine.recognizers()[0].grammar,
      (std::vector<std::string>{"scanner", "mode quantique", "tarsa", "tarsa stop", "[unk]"}));
  engine.script_grammar_texts({"[unk] scanner [unk]", "[unk] [unk]", "mode quantique"});
  // The second utterance holds nothing but unknown words: it is still reported, with an empty
  // text, and is not dropped.
  EXPECT_EQ(feed(*s, {LOUD, QUIET, LOUD, QUIET, LOUD, LOUD, QUIET}),
            (std::vector<std::string>{"scanner", "", "mode quantique"}));
  EXPECT_EQ(engine.recognizers().size(), 1u);  // nothing heard again
}

TEST_F(SessionTest, AnUtteranceWithTheNameIsHeardAgainFreeFormFromItsStart) {
  auto s = make(Reactivity::Standard);
  engine.script_grammar_texts({"tarsa [unk] [unk]", "scanner"});
  engine.script_texts({"tarsa quelle heure est-il"});
  // Two different levels make the blocks distinguishable, so the comparison below also proves
  // their order.
  const std::string first = block(2000);
  const std::string second = block(2500);
  // Silence before, the question, the grammar's end; the free-form recogniser has all of it.
  EXPECT_EQ(feed(*s, {QUIET, first, second, QUIET}),
            std::vector<std::string>{"tarsa quelle heure est-il"});
  EXPECT_EQ(asked, std::vector<std::string>{"tarsa"});
  const auto recognizers = engine.recognizers();
  ASSERT_EQ(recognizers.size(), 2u);
  EXPECT_FALSE(recognizers[1].grammar);
  EXPECT_EQ(recognizers[1].blocks, (std::vector<std::string>{QUIET, first, second, QUIET}));
  // Then the grammar again, fresh.
  EXPECT_EQ(feed(*s, {LOUD, QUIET}), std::vector<std::string>{"scanner"});
  // The same grammar recogniser carries on: four blocks from the question and two from "scanner"
  // make six.
  EXPECT_EQ(engine.recognizers()[0].blocks.size(), 6u);
}

TEST_F(SessionTest, WhileTheQuestionIsAwaitedTheNextUtteranceIsFreeForm) {
  auto s = make(Reactivity::Standard);
  engine.script_grammar_texts({"tarsa"});
  // The replay of the bare name takes the first of these texts and leaves the second for the
  // question.
  engine.script_texts({"tarsa", "quelle heure est-il"});
  EXPECT_EQ(feed(*s, {LOUD, QUIET}), std::vector<std::string>{"tarsa"});
  awaiting = true;  // the dispatch heard the bare name
  // Here the free-form recogniser gets the blocks directly; no grammar text is scripted for this
  // utterance.
  EXPECT_EQ(feed(*s, {QUIET, LOUD, QUIET}), std::vector<std::string>{"quelle heure est-il"});
  awaiting = false;
  engine.script_grammar_texts({"scanner"});
  // Once the flag is down, the next utterance goes to the grammar again.
  EXPECT_EQ(feed(*s, {LOUD, QUIET}), std::vector<std::string>{"scanner"});
  const auto recognizers = engine.recognizers();
  ASSERT_EQ(recognizers.size(), 3u);  // the grammar, the replay of "tarsa", the question
  EXPECT_EQ(recognizers[2].blocks, (std::vector<std::string>{QUIET, LOUD, QUIET}));
}

TEST_F(SessionTest, ANewListHearsTheUtteranceInProgressAgain) {
  auto s = make(Reactivity::Standard);
  // The loud block opens an utterance and no quiet one ends it, so it is still in progress when
  // the list changes.
  EXPECT_EQ(feed(*s, {QUIET, LOUD}), std::vector<std::string>{});
  std::vector<GrammarGroup> groups = test_groups();
  groups.push_back({"bouclier", {"bouclier"}, true, true});
  engine.script_grammar_texts({"bouclier"});
  // The blocks heard so far are replayed into the new recogniser. They end no utterance yet, so
  // nothing is returned.
  EXPECT_TRUE(s->set_grammar(groups).empty());
  EXPECT_EQ(feed(*s, {QUIET}), std::vector<std::string>{"bouclier"});
  const auto recognizers = engine.recognizers();
  ASSERT_EQ(recognizers.size(), 2u);
  // Indices 0 to 3 hold the phrases of test_groups(), so the added command comes at 4, ahead of
  // the unknown word.
  EXPECT_EQ(recognizers[1].grammar->at(4), "bouclier");
  EXPECT_EQ(recognizers[1].blocks, (std::vector<std::string>{QUIET, LOUD, QUIET}));
  // The same phrases again: nothing is made anew.
  EXPECT_TRUE(s->set_grammar(groups).empty());
  EXPECT_EQ(engine.recognizers().size(), 2u);
  // No command the model can say: free-form.
  engine.set_vocabulary(std::set<std::string>{"tarsa", "[unk]"});
  // The phrases are the same as before, but the vocabulary now lacks all the commands' words, so
  // the grammar has no command left and is given up.
  s->set_grammar(groups);
  EXPECT_EQ(s->mode(), RecognitionMode::FreeForm);
  EXPECT_FALSE(engine.recognizers().back().grammar);
  ASSERT_EQ(logs.size(), 1u);
  // One warning names the three commands. "tarsa stop" cannot be heard either, "stop" being gone,
  // but stop phrases are not named.
  EXPECT_EQ(logs[0], unheard_phrases_text({"scanner", "mode quantique", "bouclier"}, 10));
}

TEST_F(SessionTest, ATunedReactivityLoadsAViewAndTheModelItselfForQuestions) {
  auto s = make(Reactivity::Fast);
  EXPECT_EQ(s->reactivity(), Reactivity::Fast);
  const auto folders = engine.loaded_folders();
  // Two models are loaded: the tuned view for the grammar, then the untouched folder for free-form
  // hearing.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].parent_path(), dir.path());
  EXPECT_FALSE(fs::exists(folders[0]));  // removed once loaded
  EXPECT_EQ(folders[1], model);
  // The view is already deleted at this point, so the comparison uses the configuration that the
  // engine recorded while loading.
  EXPECT_EQ(engine.loaded_model_confs()[0], tuned_model_conf("--beam=13.0\n", Reactivity::Fast));
  EXPECT_EQ(test::read_text(model / "conf" / "model.conf"), "--beam=13.0\n");
  // The grammar on the tuned model, the question on the model as it is.
  engine.script_grammar_texts({"tarsa [unk]"});
  feed(*s, {LOUD, QUIET});
  const auto recognizers = engine.recognizers();
  ASSERT_EQ(recognizers.size(), 2u);
  EXPECT_EQ(recognizers[0].folder, folders[0]);
  EXPECT_EQ(recognizers[1].folder, model);

  // Without grammars, one load of the view.
  engine.set_grammar_support(false);
  // The session is dropped at once because the number of loads is all that matters: the two from
  // before and one more make three.
  make(Reactivity::VeryFast);
  EXPECT_EQ(engine.loaded_folders().size(), 3u);
}

TEST_F(SessionTest, AModelThatCannotLoadFailsOnItsOwnFolder) {
  engine.fail_loads(std::string("pas de modèle"));
  EXPECT_THROW(make(Reactivity::Fast), SpeechError);
  const auto folders = engine.loaded_folders();
  ASSERT_EQ(folders.size(), 2u);  // the view, then the folder itself, whose failure is told
  EXPECT_EQ(folders[1], model);
}

TEST_F(SessionTest, AViewThatCannotBeMadeLeavesTheModelsOwnRules) {
  fs::remove_all(model / "conf");
  auto fallback = make(Reactivity::VeryFast);
  // The session reports the reactivity really in effect, not the one asked for, once it has fallen
  // back to the model's own folder.
  EXPECT_EQ(fallback->reactivity(), Reactivity::Standard);
  EXPECT_EQ(engine.loaded_folders().back(), model);
  ASSERT_EQ(logs.size(), 1u);
  // The player is told why: the message wraps the reason, which names the model's folder.
  EXPECT_EQ(logs[0], reactivity_not_applied_text(model_conf_missing_text(path_to_utf8(model))));
}

}  // namespace
}  // namespace quorix::voice
