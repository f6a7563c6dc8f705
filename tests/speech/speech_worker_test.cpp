// The speech queue and its worker: what is queued, the command lines of synthesis and
// playback, failures, interruptions and the grace time, on the recording process runner (the
// real children are in speech_worker_real_posix_test.cpp).
#include "speech/speech_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_texts.h"
#include "platform/test/recording_process.h"
#include "speech/radio_effect.h"
#include "speech/speech_texts.h"
#include "speech/wav_file.h"
#include "support/event.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/speech/speech_worker_harness.h"

namespace quorix::speech {
namespace {

// Runs the speech worker against a runner that records the requests and plays scripted processes
// instead of starting programs. A test scripts the engine and the player, starts the worker,
// queues texts with _speak(), waits until the worker is idle and then reads the recorded requests,
// the log and the mute limit. Scripts come before the texts that need them, since the worker's own
// thread may start a child at once. Each worker is a local of its test, so it is gone before the
// runner, the clock and the settings it refers to.
class SpeechWorkerTest : public ::testing::Test, public SpeechWorkerHarness {
 protected:
  // The runner has to exist before a test body calls make_worker(), which asks it for the player.
  SpeechWorkerTest() { fresh_runner(); }

 public:
  // A runner with nothing scripted, which finds the player.
  void fresh_runner() {
    // This destroys the previous runner, so no worker may still use it. The tests that loop
    // declare their worker inside the loop body for that reason.
    own_runner_ = std::make_unique<RecordingProcessRunner>();
    runner = own_runner_.get();
    // make_worker() hands the path found here to the desktop, which is why started(PLAYER) looks
    // for the full path and not for "paplay".
    runner->add_executable("paplay", PLAYER);
  }

  // Children started for `program`, in order.
  std::vector<ProcessRequest> started(const std::string& program) const {
    std::vector<ProcessRequest> out;
    for (const auto& record : runner->started()) {
      if (record.request.argv.front() == program) out.push_back(record.request);
    }
    return out;
  }

  std::unique_ptr<RecordingProcessRunner> own_runner_;
  // Points into own_runner_; fresh_runner() changes both together.
  RecordingProcessRunner* runner = nullptr;
};

TEST_F(SpeechWorkerTest, QueueingTrimsStripsAndFixesTheVoice) {
  auto worker = make_worker(*runner);  // not started: the items stay in the queue
  worker->_speak(" \n\t ");
  worker->_speak("");
  EXPECT_TRUE(worker->pending_items().empty());

  worker->_speak("  ## **Train** d'atterrissage `sorti`\n");
  worker->_speak("**");  // empty once the marks are gone: still queued
  worker->_speak("Autre voix", "fr_FR-siwis-low");
  worker->_speak("Voix vide", "");
  set_voice("fr_FR-gilles-low");  // items already waiting keep their voice
  const auto items = worker->pending_items();
  // The two blank texts left nothing behind, so only the last four calls count.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].text, "Train d'atterrissage sorti");
  EXPECT_EQ(items[0].piper_voice, VOICE);
  EXPECT_EQ(items[1].text, "");
  EXPECT_EQ(items[2].piper_voice, "fr_FR-siwis-low");
  // The empty voice was replaced by the configured one when the text was queued, before
  // set_voice() changed the setting.
  EXPECT_EQ(items[3].piper_voice, VOICE);
}

TEST_F(SpeechWorkerTest, SynthesisAndPlaybackCommandLinesAndLimits) {
  {
    // The worker reads the settings through a callback that takes the same mutex. The scope ends
    // the lock before the worker runs, or its thread would wait here.
    std::lock_guard lock(mutex);
    settings.piper_length_scale = 0.8;
    settings.piper_noise_scale = 1.0;
  }
  // With 0 as last argument one script serves all three items. Without that argument, as in later
  // tests, a script is used for one start and the next start gets the script after it.
  runner->script(engine(), engine_writing(tone_wav()), 0);
  runner->script(PLAYER, {}, 0);
  auto worker = make_worker(*runner);
  worker->start();
  // The word counts reach the lower bound, the part that grows with the text (20 + 100 / 2 = 70)
  // and the upper bound of the playback limit.
  const std::pair<int, double> limits[] = {{10, 30.0}, {100, 70.0}, {2000, 600.0}};
  for (auto [count, limit] : limits) worker->_speak(words(count));
  ASSERT_TRUE(worker->wait_until_idle(30.0));

  const auto engines = started(engine());
  const auto players = started(PLAYER);
  ASSERT_EQ(engines.size(), 3u);
  ASSERT_EQ(players.size(), 3u);
  // Items are handled one at a time in the order queued, so the same index picks the engine, the
  // player and the limit of one item.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& argv = engines[i].argv;
    ASSERT_EQ(argv.size(), 9u);
    // The file name is not fixed, so it is taken from the request. Only its folder and extension
    // are checked, and it then goes back into the expected vector.
    const fs::path wav = argv[4];
    EXPECT_EQ(wav.parent_path(), dir.path());
    EXPECT_EQ(wav.extension(), ".wav");
    const std::vector<std::string> expected = {
        engine(),
        "--model",
        (piper_voices_dir(dir.path()) / (VOICE + ".onnx")).string(),
        "--output_file",
        wav.string(),
        "--length_scale",
        "0.8",
        "--noise_scale",
        "1.0"};
    EXPECT_EQ(argv, expected);
    // The text to speak goes to the engine through standard input and is not part of the command
    // line.
    EXPECT_EQ(engines[i].stdin_text, words(limits[i].first));
    EXPECT_EQ(engines[i].timeout_s, 60.0);
    EXPECT_EQ(players[i].argv, (std::vector<std::string>{PLAYER, wav.string()}));
    EXPECT_EQ(players[i].timeout_s, limits[i].second);
  }
  EXPECT_NE(engines[0].argv[4], engines[1].argv[4]);  // one file per item
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(worker->is_speaking());
  // An exact value can be expected because nothing in this test advances the fake clock.
  EXPECT_DOUBLE_EQ(worker->speech_mute_until(), clock.now_s() + 0.6);
}

// Every failing item gives one "[Erreur voix]" line, deletes its file, and the next item is
// spoken; only an item whose playback started mutes the listening for the grace time.
TEST_F(SpeechWorkerTest, FailuresGiveOneLogLineAndTheNextItemPlays) {
  struct Case {
    std::string label;
    // The fixture is passed by its base type, so what the functions use must be public: protected
    // members would not be reachable through that reference.
    std::function<void(SpeechWorkerTest&)> arrange;
    std::string error;
    // True when the player was started, which is what sets the grace time even if the playback
    // then fails.
    bool played;
  };
  // This engine writes a valid WAV file and still exits with 1, so the exit code alone must make
  // the synthesis fail, and the file it left must be deleted.
  ScriptedProcess failing = engine_writing(tone_wav());
  failing.exit_code = 1;
  ScriptedProcess hanging;
  hanging.hang = ScriptedProcess::Hang::PastTimeout;
  const std::vector<Case> cases = {
      {"engine fails", [&](SpeechWorkerTest& t) { t.runner->script(t.engine(), failing); },
       PIPER_ERROR_SYNTHESIS_FAILED, false},
      {"engine writes nothing", [](SpeechWorkerTest& t) { t.runner->script(t.engine(), {}); },
       PIPER_ERROR_SYNTHESIS_FAILED, false},
      {"engine hangs", [&](SpeechWorkerTest& t) { t.runner->script(t.engine(), hanging); },
       process_timed_out_text(piper_exe_name(), "60"), false},
      {"player hangs",
       [&](SpeechWorkerTest& t) {
         // The engine has to succeed here, or the player would not be reached.
         t.runner->script(t.engine(), engine_writing(tone_wav()));
         t.runner->script(PLAYER, hanging);
       },
       process_timed_out_text("paplay", "30"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new runner drops the scripts and records of the case before, and the log is emptied for
    // the same reason.
    fresh_runner();
    {
      std::lock_guard lock(mutex);
      log.clear();
    }
    c.arrange(*this);
    // Queued after the script of the case, so the first item meets the failure and the second one
    // gets a working engine and player.
    runner->script(engine(), engine_writing(tone_wav()), 0);
    runner->script(PLAYER, {}, 0);
    auto worker = make_worker(*runner);
    worker->start();
    // Two words stay under the lower bound of the playback limit, hence the "30" in the message
    // expected when the player hangs.
    worker->_speak("Premier message");
    ASSERT_TRUE(worker->wait_until_idle(30.0));
    EXPECT_DOUBLE_EQ(worker->speech_mute_until(), c.played ? clock.now_s() + 0.6 : 0.0);
    // The first item has already started a player in the "player hangs" case and none in the
    // others; counting from here gives one check for all cases.
    const std::size_t players_before = started(PLAYER).size();
    worker->_speak("Second message");
    ASSERT_TRUE(worker->wait_until_idle(30.0));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, speech_error_log_line(c.error));
    EXPECT_EQ(lines[0].kind, "error");
    EXPECT_EQ(started(PLAYER).size(), players_before + 1);
    EXPECT_EQ(started(PLAYER).back().argv.size(), 2u);
    EXPECT_DOUBLE_EQ(worker->speech_mute_until(), clock.now_s() + 0.6);
    EXPECT_TRUE(leftovers().empty());
  }
}

// With no voice, no engine or a voice not downloaded, nothing can play: every item is dropped
// without ever counting as speaking or muting the listening, and the log says so once per
// reason, not once per item; once speech works again, a new loss is said again.
TEST_F(SpeechWorkerTest, WithoutEngineOrVoiceSpeechIsOffSaidOnceAndNothingIsMuted) {
  auto worker = make_worker(*runner);
  worker->start();
  auto speak_three = [&](const std::optional<std::string>& voice) {
    for (const char* text : {"Route tracée", "Arrivée à destination", "Scanner"}) {
      worker->_speak(text, voice);
      ASSERT_TRUE(worker->wait_until_idle(30.0));
      EXPECT_FALSE(worker->is_speaking());
      // A text heard right after a dropped item is dispatched, which shows that the item left
      // neither a speaking state nor a grace time.
      EXPECT_EQ(worker->heard_text_action("rentrez le train", "Tarsa"), HeardTextAction::Dispatch);
    }
  };
  set_voice(std::nullopt);
  // Each round leaves one new reason: no voice at all, then a voice without its model while the
  // engine is there, then a present model without the engine.
  speak_three(std::nullopt);
  speak_three("fr_FR-siwis-low");
  std::filesystem::remove(piper_exe_path(dir.path()));
  speak_three(VOICE);
  EXPECT_DOUBLE_EQ(worker->speech_mute_until(), 0.0);
  EXPECT_TRUE(runner->started().empty());
  std::vector<std::string> lines;
  for (const LogLine& l : log_lines()) {
    lines.push_back(l.line);
    EXPECT_EQ(l.kind, "info");
  }
  // Nine items were dropped, but each reason appears once, in the order met.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       speech_off_log_line(PIPER_ERROR_NO_VOICE),
                       speech_off_log_line(piper_error_voice_missing("fr_FR-siwis-low")),
                       speech_off_log_line(PIPER_ERROR_NOT_INSTALLED)}));

  // Installed again, it speaks; removed again, it says so again.
  test::write_text(piper_exe_path(dir.path()), "engine");
  runner->script(engine(), engine_writing(tone_wav()), 0);
  runner->script(PLAYER, {}, 0);
  // The voice is given explicitly because the configured one is still unset.
  worker->_speak("Bonjour", VOICE);
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  EXPECT_EQ(started(PLAYER).size(), 1u);
  std::filesystem::remove(piper_exe_path(dir.path()));
  // The reason is the same as the last one logged before "Bonjour" was spoken. That success makes
  // it news again, once for the two items: three lines before and one now make four.
  worker->_speak("Bonjour", VOICE);
  worker->_speak("Bonjour", VOICE);
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  ASSERT_EQ(log_lines().size(), 4u);
  EXPECT_EQ(log_lines().back().line, speech_off_log_line(PIPER_ERROR_NOT_INSTALLED));
}

TEST_F(SpeechWorkerTest, NoPlayerOnTheSystemIsReported) {
  RecordingProcessRunner bare;  // which() finds nothing
  // The engine is scripted to succeed, so the absent player is the only cause of failure.
  bare.script(engine(), engine_writing(tone_wav()), 0);
  auto worker = make_worker(bare);
  // Each system names the players it looks for.
  desktop.set_missing_player_text("Aucun lecteur audio trouvé (paplay, pw-play ou aplay).");
  worker->start();
  worker->_speak("Bonjour");
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_EQ(log_lines()[0].line,
            speech_error_log_line("Aucun lecteur audio trouvé (paplay, pw-play ou aplay)."));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SpeechWorkerTest, StopPhraseEmptiesTheQueueAndKillsThePlayback) {
  ScriptedProcess playing;
  playing.hang = ScriptedProcess::Hang::UntilKilled;
  runner->script(engine(), engine_writing(tone_wav()), 0);
  // The first playback lasts until it is killed; later ones use the next script and end at once.
  runner->script(PLAYER, playing);
  runner->script(PLAYER, {}, 0);
  auto worker = make_worker(*runner);
  worker->start();
  worker->_speak("Réponse longue");
  worker->_speak("Deuxième");
  worker->_speak("Troisième");
  // Without this wait the interruption could fall in the synthesis, where the item would still be
  // played. Once the player hangs, the other two texts are waiting in the queue.
  ASSERT_TRUE(runner->wait_for_hanging(1, 30.0));
  EXPECT_TRUE(worker->is_speaking());
  EXPECT_TRUE(worker->is_playing());
  // None of these three is a stop phrase: the name is missing, the stop word is missing, or the
  // name to look for is empty.
  EXPECT_EQ(worker->heard_text_action("stop", "Tarsa"), HeardTextAction::Discard);
  EXPECT_EQ(worker->heard_text_action("tarsa", "Tarsa"), HeardTextAction::Discard);
  EXPECT_EQ(worker->heard_text_action("tarsa tais-toi", ""), HeardTextAction::Discard);
  ASSERT_EQ(worker->heard_text_action("tarsa stop", "Tarsa"), HeardTextAction::InterruptSpeech);
  worker->_interrupt_speech();
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  EXPECT_TRUE(worker->pending_items().empty());
  EXPECT_TRUE(log_lines().empty());  // a killed playback ends the item normally
  // The two waiting items were removed before any synthesis.
  EXPECT_EQ(started(engine()).size(), 1u);
  // During the grace time a stop phrase is discarded like any other text.
  EXPECT_EQ(worker->heard_text_action("tarsa stop", "Tarsa"), HeardTextAction::Discard);
  // This brings the clock exactly to the end of the grace time, which no longer counts as muted.
  clock.advance_s(0.6);
  EXPECT_EQ(worker->heard_text_action("tarsa stop", "Tarsa"), HeardTextAction::Dispatch);

  worker->_speak("Après l'arrêt");
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  EXPECT_EQ(started(PLAYER).size(), 2u);
  EXPECT_EQ(started(engine()).back().stdin_text, "Après l'arrêt");
}

TEST_F(SpeechWorkerTest, AnInterruptionDuringSynthesisStillPlaysThatItem) {
  Event synthesising;
  Event release;
  ScriptedProcess slow = engine_writing(tone_wav());
  // The original action is copied first, since the new one replaces it in the same field and has
  // to call it.
  auto write = slow.on_start;
  slow.on_start = [&, write](const ProcessRequest& request) {
    synthesising.set();
    // Holds the synthesis open until the test has interrupted; the limit keeps a failed test from
    // waiting forever.
    release.wait_for_s(30.0);
    write(request);
  };
  runner->script(engine(), slow);
  runner->script(engine(), engine_writing(tone_wav()), 0);
  runner->script(PLAYER, {}, 0);
  auto worker = make_worker(*runner);
  worker->start();
  worker->_speak("En cours de synthèse");
  worker->_speak("En attente");
  ASSERT_TRUE(synthesising.wait_for_s(30.0));
  worker->_interrupt_speech();
  EXPECT_TRUE(worker->pending_items().empty());
  // The interruption empties the queue but leaves the item being synthesised, which goes on to
  // playback.
  EXPECT_TRUE(worker->is_speaking());
  release.set();
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  ASSERT_EQ(started(PLAYER).size(), 1u);
  EXPECT_EQ(started(engine()).size(), 1u);
  // The player received the very file that the engine was told to write.
  EXPECT_EQ(started(PLAYER)[0].argv[1], started(engine())[0].argv[4]);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(SpeechWorkerTest, RadioEffectIsAppliedBeforePlaybackWhenOn) {
  for (bool radio : {false, true}) {
    SCOPED_TRACE(radio);
    fresh_runner();
    {
      std::lock_guard lock(mutex);
      settings.radio_effect = radio;
    }
    std::string played;
    ScriptedProcess player;
    player.on_start = [&](const ProcessRequest& request) {
      // The file is read at the moment the player starts, because the worker deletes it once the
      // item ends.
      played = test::read_text(request.argv[1]);
    };
    runner->script(engine(), engine_writing(tone_wav()));
    runner->script(PLAYER, player);
    auto worker = make_worker(*runner);
    worker->start();
    worker->_speak("Radio");
    ASSERT_TRUE(worker->wait_until_idle(30.0));
    // tone_wav() returns the same bytes on each call, so the expected sound can be computed again
    // and compared whole.
    EXPECT_EQ(played, radio ? radio_effect_wav_bytes(tone_wav()).value() : tone_wav());
  }
}

TEST_F(SpeechWorkerTest, DestroyingTheWorkerEndsAPlaybackInProgress) {
  ScriptedProcess playing;
  playing.hang = ScriptedProcess::Hang::UntilKilled;
  runner->script(engine(), engine_writing(tone_wav()), 0);
  // The script would serve a second playback too, so the single start counted below shows that
  // "Deux" was dropped.
  runner->script(PLAYER, playing, 0);
  auto worker = make_worker(*runner);
  worker->start();
  worker->_speak("Un");
  worker->_speak("Deux");
  ASSERT_TRUE(runner->wait_for_hanging(1, 30.0));
  // The player ends only when killed, so the destructor must kill it and finish the item's cleanup
  // before it returns; the checks below rely on that.
  worker.reset();
  EXPECT_EQ(started(PLAYER).size(), 1u);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace quorix::speech
