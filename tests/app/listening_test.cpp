// Listening through the controller: refusals, a whole run from the captured blocks to the
// dispatch, the statuses, the microphone gate, and a restart right after a stop.
#include <algorithm>

#include "tests/app/input_api_fixture.h"

namespace quorix::test {
namespace {

std::string block_of(std::int16_t sample, int frames = voice::LISTEN_BLOCK_FRAMES) {
  std::string out;
  for (int i = 0; i < frames; ++i) {
    out.push_back(static_cast<char>(sample & 0xFF));
    out.push_back(static_cast<char>((sample >> 8) & 0xFF));
  }
  return out;
}

class ListeningTest : public InputApiFixture {
 protected:
  std::string model_folder() {
    std::filesystem::create_directories(dir / "model");
    return (dir / "model").string();
  }
  std::vector<Json> statuses() const { return pushes_of("setStatus"); }
  bool status_was(const Json& args) const {
    for (const Json& s : statuses())
      if (s == args) return true;
    return false;
  }
};

TEST_F(ListeningTest, RefusalsChangeNothing) {
  Facilities no_input;
  no_input.input = false;
  make_input_api(no_input);
  EXPECT_EQ(api->start_listening(model_folder()),
            (Json{{"ok", false}, {"error", "Le module simulation clavier est manquant."}}));
  make_input_api();
  EXPECT_EQ(api->start_listening(""),
            (Json{{"ok", false}, {"error", "Dossier du modèle introuvable : "}}));
  EXPECT_EQ(api->start_listening(Json(12)),
            (Json{{"ok", false}, {"error", "Dossier du modèle introuvable : "}}));
  EXPECT_EQ(api->start_listening("  " + (dir / "nulle-part").string() + " "),
            (Json{{"ok", false},
                  {"error", "Dossier du modèle introuvable : " + (dir / "nulle-part").string()}}));
  EXPECT_FALSE(api->listening());
  EXPECT_EQ(api->start_listening(model_folder())["ok"], true);
  EXPECT_EQ(api->start_listening(model_folder()),
            (Json{{"ok", false}, {"error", "L'écoute est déjà active."}}));
  api->stop_listening();
}

TEST_F(ListeningTest, ARunRecognisesDispatchesAndEndsIdle) {
  make_input_api();
  speech.script_texts({"bonjour le vaisseau"});
  ASSERT_EQ(api->start_listening(model_folder()), (Json{{"ok", true}}));
  EXPECT_TRUE(api->get_state()["listening"].get<bool>());
  EXPECT_EQ(api->model_path(), dir / "model");
  ASSERT_TRUE(audio.wait_for_started_stream(10.0));
  EXPECT_EQ(audio.opened_requests().at(0).frames_per_block, 1600);
  EXPECT_EQ(audio.opened_requests().at(0).sample_rate_hz, 16000);
  EXPECT_TRUE(logged("Modèle chargé. Écoute en cours... (micro : périphérique par défaut)"));
  EXPECT_TRUE(status_was(Json::array({"listening", "Écoute en cours", "Micro actif"})));

  audio.feed(block_of(1000));
  step_clock.advance_s(0.5);
  audio.feed(block_of(0));
  ASSERT_TRUE(
      eventually([&] { return count_logged_prefix("Reconnu : « bonjour le vaisseau » → ") == 1; }));
  EXPECT_EQ(pushes_of("micLevelUpdate").front(), Json::array({1000}));
  EXPECT_EQ(speech.log_levels(), std::vector<int>{-1});

  EXPECT_EQ(api->stop_listening(), (Json{{"ok", true}}));
  EXPECT_FALSE(api->listening());
  ASSERT_TRUE(eventually([&] {
    return status_was(Json::array({"idle", "Arrêté", "Système en veille"}));
  }));
  EXPECT_TRUE(audio.wait_for_all_closed(10.0));
  EXPECT_EQ(api->overlay_last_state().value("listening", Json(true)), false);
}

// Announcements are on by default; with no speech engine installed nothing is played, so a
// command spoken right after an announcement must reach the game.
TEST_F(ListeningTest, ACommandRightAfterAnUnspokenAnnouncementIsNotLost) {
  make_input_api();
  api->speech().worker().start();
  speech.script_texts({"scanner"});
  ASSERT_EQ(api->start_listening(model_folder()), (Json{{"ok", true}}));
  ASSERT_TRUE(audio.wait_for_started_stream(10.0));
  api->_on_game_event(Json{{"type", "route_set"}, {"destination", "Port Olisar"}});
  ASSERT_TRUE(api->speech().worker().wait_until_idle(30.0));

  audio.feed(block_of(1000));
  audio.feed(block_of(0));
  // The tap and the pauses after each input call sleep on the test's clock; the journal line
  // of the utterance follows the keys.
  ASSERT_TRUE(eventually([&] {
    step_clock.step(0.05, 0.01);
    return recorder.names().size() >= 2;
  }));
  EXPECT_TRUE(eventually([&] {
    step_clock.step(0.05, 0.01);
    return count_logged_prefix("Reconnu : « scanner » → ") == 1;
  }));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"down v", "up v"}));
  EXPECT_EQ(count_logged_prefix("[Info] Sortie vocale désactivée"), 1u);
  EXPECT_EQ(count_logged_prefix("[Erreur voix]"), 0u);
  api->stop_listening();
}

TEST_F(ListeningTest, ModelThatCannotLoadEndsTheRunWithTheErrorStatus) {
  make_input_api();
  speech.fail_loads(std::string("aucun modèle dans ce dossier"));
  EXPECT_EQ(api->start_listening(model_folder())["ok"], true);
  ASSERT_TRUE(eventually([&] {
    return status_was(Json::array({"error", "Erreur", "aucun modèle dans ce dossier"}));
  }));
  EXPECT_TRUE(logged("[Erreur] Impossible de charger le modèle : aucun modèle dans ce dossier"));
  EXPECT_FALSE(api->listening());
  EXPECT_FALSE(api->get_state()["modelReady"].get<bool>());
}

TEST_F(ListeningTest, ShutGateInPushToTalkFeedsOnlySilenceButTheMeterMoves) {
  make_input_api();
  api->set_listen_hotkey("f9");
  api->set_listen_mode("push_to_talk");
  ASSERT_FALSE(api->mic_gate_open());
  speech.script_texts({"ne doit pas passer"});
  api->set_mic_gain(2.0);
  ASSERT_EQ(api->start_listening(model_folder())["ok"], true);
  ASSERT_TRUE(audio.wait_for_started_stream(10.0));
  audio.feed(block_of(3000));
  ASSERT_TRUE(speech.wait_for_blocks(1, 10.0));
  EXPECT_EQ(speech.accepted_blocks().at(0), block_of(0));
  EXPECT_EQ(pushes_of("micLevelUpdate").back(), Json::array({3000}));  // the raw level

  keyboard.press("f9");
  ASSERT_TRUE(eventually([&] {
    step_clock.step(0.05, 0.01);
    return api->mic_gate_open();
  }));
  audio.feed(block_of(-3));
  ASSERT_TRUE(speech.wait_for_blocks(2, 10.0));
  EXPECT_EQ(speech.accepted_blocks().at(1), block_of(-6));  // gain applied once open
  api->stop_listening();
}

TEST_F(ListeningTest, RestartRightAfterAStopIsNotUndoneByTheOldRun) {
  make_input_api();
  speech.hold_loads();
  ASSERT_EQ(api->start_listening(model_folder())["ok"], true);
  ASSERT_TRUE(speech.wait_for_loads_begun(1, 10.0));
  api->stop_listening();
  ASSERT_EQ(api->start_listening(model_folder())["ok"], true);
  ASSERT_TRUE(speech.wait_for_loads_begun(2, 10.0));
  speech.release_loads();
  ASSERT_TRUE(audio.wait_for_opened(1, 10.0));
  ASSERT_TRUE(audio.wait_for_started_stream(10.0));
  EXPECT_TRUE(api->listening());
  EXPECT_TRUE(api->get_state()["listening"].get<bool>());
  EXPECT_FALSE(status_was(Json::array({"idle", "Arrêté", "Système en veille"})));
  api->stop_listening();
  ASSERT_TRUE(eventually([&] {
    return status_was(Json::array({"idle", "Arrêté", "Système en veille"}));
  }));
  EXPECT_EQ(audio.opened_requests().size(), 1u);  // the stopped run never opened a stream
}

// A model that takes grammars: the controller's list, name and stop phrases make the grammar,
// the assistant still hears a free question after its name, and an edit of the list or a new
// reactivity reaches the running listen thread.
TEST_F(ListeningTest, TheCommandGrammarFollowsTheListAndTheNameOpensFreeSpeech) {
  make_input_api();
  speech.set_grammar_support(true);
  write_text(dir / "model" / "am" / "final.mdl", "x");
  write_text(dir / "model" / "conf" / "model.conf", "--beam=13.0\n");
  EXPECT_EQ(api->get_state()["recognitionMode"], "grammar");  // what the folder would give
  speech.script_grammar_texts({"[unk] bouclier", "tarsa [unk] [unk]", "tarsa"});
  speech.script_texts({"tarsa quelle heure est-il", "tarsa", "active le bouclier"});
  ASSERT_EQ(api->start_listening(model_folder())["ok"], true);
  ASSERT_TRUE(audio.wait_for_started_stream(10.0));
  EXPECT_EQ(pushes_of("recognitionModeUpdate").back(), Json::array({"grammar"}));
  ASSERT_FALSE(speech.recognizers().empty());
  const std::vector<std::string> grammar = speech.recognizers()[0].grammar.value();
  for (const char* phrase : {"train d'atterrissage", "train d atterrissage", "bouclier", "tarsa",
                             "tarsa stop", "tarsa tais-toi", "[unk]"}) {
    EXPECT_NE(std::find(grammar.begin(), grammar.end(), phrase), grammar.end()) << phrase;
  }
  const auto utterance = [&] {
    audio.feed(block_of(1000));
    audio.feed(block_of(0));
  };
  // A tap sleeps on the test's clock: the time moves whenever the listen thread sleeps.
  const auto until = [&](const std::function<bool()>& done) {
    return eventually([&] {
      step_clock.step(0.05, 0.001);
      return done();
    });
  };

  // The journal line of an utterance: what was heard, then what came of it.
  const auto heard = [&](std::string_view text, std::string_view outcome) {
    const std::string start = "Reconnu : « " + std::string(text) + " »";
    const std::string end = " → " + std::string(outcome);
    for (const auto& [line, kind] : log_lines())
      if (line.starts_with(start) && line.ends_with(end)) return true;
    return false;
  };
  utterance();  // a command in a sentence: the unknown words are left out
  ASSERT_TRUE(until([&] { return heard("bouclier", "bouclier [INSERT] (100 %)"); }));
  utterance();  // the name and a question: heard again free-form
  ASSERT_TRUE(until([&] {
    return heard("tarsa quelle heure est-il", "question pour Tarsa : « quelle heure est-il »");
  }));
  utterance();  // the bare name, then what follows is heard free-form from its start
  ASSERT_TRUE(until([&] { return heard("tarsa", "Tarsa à l'écoute, pose ta question..."); }));
  step_clock.advance_s(3.5);  // past the command's cooldown, within the question wait
  utterance();
  ASSERT_TRUE(until([&] {
    for (const auto& [line, kind] : log_lines())
      if (line.starts_with("Reconnu : ") && line.ends_with(" → bouclier [INSERT] via Tarsa (62 %)"))
        return true;
    return false;
  }));
  const auto recognizers = speech.recognizers();
  ASSERT_EQ(recognizers.size(), 4u);  // the grammar, two replays, the awaited question
  EXPECT_EQ(recognizers[3].blocks, (std::vector<std::string>{block_of(1000), block_of(0)}));

  // A new command reaches the grammar at the next block.
  api->command_list().add_command({.phrase = "rentre les ailes", .keys = "w"});
  audio.feed(block_of(0));
  ASSERT_TRUE(until([&] { return speech.recognizers().size() == 5u; }));
  const std::vector<std::string> edited = speech.recognizers()[4].grammar.value();
  EXPECT_NE(std::find(edited.begin(), edited.end(), "rentre les ailes"), edited.end());

  // A new reactivity loads the model again, through a view with its own rule.
  const std::size_t loads = speech.loaded_folders().size();
  api->set_reactivity("very_fast");
  audio.feed(block_of(0));
  ASSERT_TRUE(until([&] { return speech.loaded_folders().size() > loads; }));
  EXPECT_NE(speech.loaded_model_confs()[loads].find("rule2.min-trailing-silence=0.10"),
            std::string::npos);
  EXPECT_EQ(read_text(dir / "model" / "conf" / "model.conf"), "--beam=13.0\n");

  api->stop_listening();
  api->join_input_threads_for_tests();
  EXPECT_EQ(pushes_of("recognitionModeUpdate").back(), Json::array({"grammar"}));
  speech.set_grammar_support(false);
  EXPECT_EQ(api->get_state()["recognitionMode"], "free");
  std::filesystem::remove_all(dir / "model");
  EXPECT_EQ(api->get_state()["recognitionMode"], nullptr);
}

TEST_F(ListeningTest, GateWhileNotListeningPushesAndTurnsTheOverlayMicOff) {
  make_input_api();
  window.clear();
  api->_set_mic_gate(false);
  EXPECT_EQ(pushes_of("micGateUpdate"), std::vector<Json>{Json::array({false})});
  api->_set_mic_gate(false);  // pushed every time
  EXPECT_EQ(pushes_of("micGateUpdate").size(), 2u);
  EXPECT_EQ(api->overlay_last_state().value("mic", Json(true)), false);
}

}  // namespace
}  // namespace quorix::test
