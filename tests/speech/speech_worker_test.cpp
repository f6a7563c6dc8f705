// The speech queue and its worker: what is queued, the command lines of synthesis and
// playback, failures, interruptions and the grace time. Most cases use the recording process
// runner; the last ones run the real runner with the stand-in engine of tools/fake_piper.py and
// a real player against a private sound server.
#include "speech/speech_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native_backends.h"
#include "platform/test/recording_process.h"
#include "speech/radio_effect.h"
#include "speech/wav_file.h"
#include "support/event.h"
#include "tests/common/temp_dir.h"

namespace quorix::speech {
namespace {

namespace fs = std::filesystem;

const std::string VOICE = "fr_FR-tom-medium";
const std::string PLAYER = "/usr/bin/paplay";

std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i ? " mot" : "mot";
  return text;
}

std::string tone_wav() {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 2000; ++i)
    samples.push_back(static_cast<std::int16_t>((i % 40) * 500 - 10000));
  return make_pcm16_mono_wav(16000, samples);
}

// The engine as the recording runner plays it: writes a WAV file at its "--output_file".
ScriptedProcess engine_writing(std::string bytes) {
  ScriptedProcess engine;
  engine.on_start = [bytes](const ProcessRequest& request) {
    test::write_text(request.argv.at(4), bytes);
  };
  return engine;
}

struct LogLine {
  std::string line;
  std::string kind;
};

// A base folder with the engine and one voice, the settings and the log.
class SpeechWorkerHarness {
 public:
  SpeechWorkerHarness() {
    test::write_text(piper_exe_path(dir.path()), "engine");
    test::write_text(piper_voices_dir(dir.path()) / (VOICE + ".onnx"), "model");
    settings.piper_voice = VOICE;
  }

  std::unique_ptr<SpeechWorker> make_worker(ProcessRunner& runner,
                                            double synthesis_timeout_s = 60.0) {
    SpeechWorkerConfig config;
    config.base_dir = dir.path();
    config.synthesis_timeout_s = synthesis_timeout_s;
    config.playback = PlaybackPlatform::Linux;
    return std::make_unique<SpeechWorker>(
        config, runner, clock,
        [this] {
          std::lock_guard lock(mutex);
          return settings;
        },
        [this](const std::string& line, std::string_view kind) {
          std::lock_guard lock(mutex);
          log.push_back({line, std::string(kind)});
        });
  }
  std::vector<LogLine> log_lines() {
    std::lock_guard lock(mutex);
    return log;
  }
  void set_voice(std::optional<std::string> voice) {
    std::lock_guard lock(mutex);
    settings.piper_voice = std::move(voice);
  }
  // Files left in the base folder other than the engine's folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename() != "piper") names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::string engine() const { return piper_exe_path(dir.path()).string(); }

  test::TempDir dir;
  FakeClock clock;
  std::mutex mutex;
  SpeechSettings settings;
  std::vector<LogLine> log;
};

class SpeechWorkerTest : public ::testing::Test, public SpeechWorkerHarness {
 protected:
  SpeechWorkerTest() { fresh_runner(); }

 public:
  // A runner with nothing scripted, which finds the player.
  void fresh_runner() {
    own_runner_ = std::make_unique<RecordingProcessRunner>();
    runner = own_runner_.get();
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
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].text, "Train d'atterrissage sorti");
  EXPECT_EQ(items[0].piper_voice, VOICE);
  EXPECT_EQ(items[1].text, "");
  EXPECT_EQ(items[2].piper_voice, "fr_FR-siwis-low");
  EXPECT_EQ(items[3].piper_voice, VOICE);
}

TEST_F(SpeechWorkerTest, SynthesisAndPlaybackCommandLinesAndLimits) {
  {
    std::lock_guard lock(mutex);
    settings.piper_length_scale = 0.8;
    settings.piper_noise_scale = 1.0;
  }
  runner->script(engine(), engine_writing(tone_wav()), 0);
  runner->script(PLAYER, {}, 0);
  auto worker = make_worker(*runner);
  worker->start();
  const std::pair<int, double> limits[] = {{10, 30.0}, {100, 70.0}, {2000, 600.0}};
  for (auto [count, limit] : limits) worker->_speak(words(count));
  ASSERT_TRUE(worker->wait_until_idle(30.0));

  const auto engines = started(engine());
  const auto players = started(PLAYER);
  ASSERT_EQ(engines.size(), 3u);
  ASSERT_EQ(players.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& argv = engines[i].argv;
    ASSERT_EQ(argv.size(), 9u);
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
    EXPECT_EQ(engines[i].stdin_text, words(limits[i].first));
    EXPECT_EQ(engines[i].timeout_s, 60.0);
    EXPECT_EQ(players[i].argv, (std::vector<std::string>{PLAYER, wav.string()}));
    EXPECT_EQ(players[i].timeout_s, limits[i].second);
  }
  EXPECT_NE(engines[0].argv[4], engines[1].argv[4]);  // one file per item
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(worker->is_speaking());
  EXPECT_DOUBLE_EQ(worker->speech_mute_until(), clock.now_s() + 0.6);
}

// Every failing item gives one "[Erreur voix]" line, deletes its file, still sets the grace
// time, and the next item is spoken.
TEST_F(SpeechWorkerTest, FailuresGiveOneLogLineAndTheNextItemPlays) {
  struct Case {
    std::string label;
    std::function<void(SpeechWorkerTest&)> arrange;
    std::optional<std::string> voice;
    std::string error;
  };
  ScriptedProcess failing = engine_writing(tone_wav());
  failing.exit_code = 1;
  ScriptedProcess hanging;
  hanging.hang = ScriptedProcess::Hang::PastTimeout;
  const std::vector<Case> cases = {
      {"no voice", [](SpeechWorkerTest& t) { t.set_voice(std::nullopt); }, std::nullopt,
       "Aucune voix Piper sélectionnée (voir Réglages > Moteur vocal)."},
      {"voice not downloaded", [](SpeechWorkerTest&) {}, "fr_FR-siwis-low",
       "Voix Piper « fr_FR-siwis-low » non téléchargée."},
      {"engine fails", [&](SpeechWorkerTest& t) { t.runner->script(t.engine(), failing); },
       std::nullopt, "La génération audio par Piper a échoué."},
      {"engine writes nothing", [](SpeechWorkerTest& t) { t.runner->script(t.engine(), {}); },
       std::nullopt, "La génération audio par Piper a échoué."},
      {"engine hangs", [&](SpeechWorkerTest& t) { t.runner->script(t.engine(), hanging); },
       std::nullopt, "« piper » n'a pas terminé dans le délai de 60 s et a été arrêté."},
      {"player hangs",
       [&](SpeechWorkerTest& t) {
         t.runner->script(t.engine(), engine_writing(tone_wav()));
         t.runner->script(PLAYER, hanging);
       },
       std::nullopt, "« paplay » n'a pas terminé dans le délai de 30 s et a été arrêté."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_runner();
    set_voice(VOICE);
    {
      std::lock_guard lock(mutex);
      log.clear();
    }
    c.arrange(*this);
    runner->script(engine(), engine_writing(tone_wav()), 0);
    runner->script(PLAYER, {}, 0);
    auto worker = make_worker(*runner);
    worker->start();
    worker->_speak("Premier message", c.voice);
    ASSERT_TRUE(worker->wait_until_idle(30.0));
    EXPECT_DOUBLE_EQ(worker->speech_mute_until(), clock.now_s() + 0.6);
    set_voice(VOICE);
    const std::size_t players_before = started(PLAYER).size();
    worker->_speak("Second message");
    ASSERT_TRUE(worker->wait_until_idle(30.0));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, "[Erreur voix] " + c.error);
    EXPECT_EQ(lines[0].kind, "error");
    EXPECT_EQ(started(PLAYER).size(), players_before + 1);
    EXPECT_EQ(started(PLAYER).back().argv.size(), 2u);
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(SpeechWorkerTest, NoPlayerOnTheSystemIsReported) {
  RecordingProcessRunner bare;  // which() finds nothing
  bare.script(engine(), engine_writing(tone_wav()), 0);
  auto worker = make_worker(bare);
  worker->start();
  worker->_speak("Bonjour");
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_EQ(log_lines()[0].line,
            "[Erreur voix] Aucun lecteur audio trouvé (paplay, pw-play ou aplay).");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SpeechWorkerTest, StopPhraseEmptiesTheQueueAndKillsThePlayback) {
  ScriptedProcess playing;
  playing.hang = ScriptedProcess::Hang::UntilKilled;
  runner->script(engine(), engine_writing(tone_wav()), 0);
  runner->script(PLAYER, playing);
  runner->script(PLAYER, {}, 0);
  auto worker = make_worker(*runner);
  worker->start();
  worker->_speak("Réponse longue");
  worker->_speak("Deuxième");
  worker->_speak("Troisième");
  ASSERT_TRUE(runner->wait_for_hanging(1, 30.0));
  EXPECT_TRUE(worker->is_speaking());
  EXPECT_TRUE(worker->is_playing());
  EXPECT_EQ(worker->heard_text_action("stop", "Tarsa"), HeardTextAction::Discard);
  EXPECT_EQ(worker->heard_text_action("tarsa", "Tarsa"), HeardTextAction::Discard);
  EXPECT_EQ(worker->heard_text_action("tarsa tais-toi", ""), HeardTextAction::Discard);
  ASSERT_EQ(worker->heard_text_action("tarsa stop", "Tarsa"), HeardTextAction::InterruptSpeech);
  worker->_interrupt_speech();
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  EXPECT_TRUE(worker->pending_items().empty());
  EXPECT_TRUE(log_lines().empty());  // a killed playback ends the item normally
  EXPECT_EQ(started(engine()).size(), 1u);
  // During the grace time a stop phrase is discarded like any other text.
  EXPECT_EQ(worker->heard_text_action("tarsa stop", "Tarsa"), HeardTextAction::Discard);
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
  auto write = slow.on_start;
  slow.on_start = [&, write](const ProcessRequest& request) {
    synthesising.set();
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
  EXPECT_TRUE(worker->is_speaking());
  release.set();
  ASSERT_TRUE(worker->wait_until_idle(30.0));
  ASSERT_EQ(started(PLAYER).size(), 1u);
  EXPECT_EQ(started(engine()).size(), 1u);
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
      played = test::read_text(request.argv[1]);
    };
    runner->script(engine(), engine_writing(tone_wav()));
    runner->script(PLAYER, player);
    auto worker = make_worker(*runner);
    worker->start();
    worker->_speak("Radio");
    ASSERT_TRUE(worker->wait_until_idle(30.0));
    EXPECT_EQ(played, radio ? radio_effect_wav_bytes(tone_wav()).value() : tone_wav());
  }
}

TEST_F(SpeechWorkerTest, DestroyingTheWorkerEndsAPlaybackInProgress) {
  ScriptedProcess playing;
  playing.hang = ScriptedProcess::Hang::UntilKilled;
  runner->script(engine(), engine_writing(tone_wav()), 0);
  runner->script(PLAYER, playing, 0);
  auto worker = make_worker(*runner);
  worker->start();
  worker->_speak("Un");
  worker->_speak("Deux");
  ASSERT_TRUE(runner->wait_for_hanging(1, 30.0));
  worker.reset();
  EXPECT_EQ(started(PLAYER).size(), 1u);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(leftovers().empty());
}

// ---- Real children: the stand-in engine and a real player ----

// A private sound server with a null sink, for the whole suite; nothing when none can start.
class SoundServer {
 public:
  SoundServer() {
    test::NativeProcessRunner runner;
    if (!runner.which("pulseaudio") || !runner.which("paplay")) {
      why_not_ = "pulseaudio ou paplay absent";
      return;
    }
    socket_ = dir_ / "native";
    ProcessRequest request;
    request.argv = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--disallow-exit",
        "--load=module-null-sink sink_name=quorix_test",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()};
    request.environment = {{"XDG_RUNTIME_DIR", dir_.path().string()},
                           {"HOME", dir_.path().string()}};
    try {
      server_ = runner_.start(request);
    } catch (const std::exception& error) {
      why_not_ = error.what();
      return;
    }
    for (int i = 0; i < 200 && !fs::exists(socket_); ++i) {
      if (!server_->running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!fs::exists(socket_)) {
      why_not_ = "le serveur de son n'a pas démarré";
      server_.reset();
    }
  }
  bool ready() const { return server_ != nullptr; }
  const std::string& why_not() const { return why_not_; }
  std::string address() const { return "unix:" + socket_.string(); }

 private:
  test::TempDir dir_;
  fs::path socket_;
  test::NativeProcessRunner runner_;
  std::unique_ptr<ChildProcess> server_;
  std::string why_not_;
};

class RealSpeechTest : public ::testing::Test, public SpeechWorkerHarness {
 protected:
  static void SetUpTestSuite() { sound_ = new SoundServer(); }
  static void TearDownTestSuite() {
    delete sound_;
    sound_ = nullptr;
  }

  void SetUp() override {
    // The engine is a small launcher of the stand-in.
    const fs::path exe = piper_exe_path(dir.path());
    test::write_text(exe,
                     "#!/bin/sh\nexec python3 " QUORIX_SOURCE_DIR "/tools/fake_piper.py \"$@\"\n");
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
    set_env("FAKE_PIPER_LOG", (dir / "engine.log").string());
  }
  void TearDown() override {
    for (const auto& name : set_names_) ::unsetenv(name.c_str());
  }
  // Children inherit the variables; they are set before any worker thread starts.
  void set_env(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    set_names_.push_back(name);
  }
  void need_sound() {
    if (!sound_->ready()) GTEST_SKIP() << "pas de serveur de son : " << sound_->why_not();
    set_env("PULSE_SERVER", sound_->address());
  }
  std::vector<std::string> leftovers_except_log() const {
    auto names = leftovers();
    std::erase(names, "engine.log");
    return names;
  }

  static SoundServer* sound_;
  test::NativeProcessRunner runner;
  std::vector<std::string> set_names_;
};

SoundServer* RealSpeechTest::sound_ = nullptr;

TEST_F(RealSpeechTest, SpeaksThroughTheEngineAndARealPlayer) {
  need_sound();
  if (IsSkipped()) return;
  auto worker = make_worker(runner);
  worker->start();
  worker->_speak("Bonjour **pilote**, train sorti.");
  ASSERT_TRUE(worker->wait_until_idle(60.0));
  EXPECT_TRUE(log_lines().empty()) << log_lines()[0].line;
  const std::string engine_log = test::read_text(dir / "engine.log");
  EXPECT_NE(engine_log.find("\"text\": \"Bonjour pilote, train sorti.\""), std::string::npos)
      << engine_log;
  EXPECT_TRUE(leftovers_except_log().empty());
}

TEST_F(RealSpeechTest, AKilledPlaybackEndsTheItemAndTheNextOnePlays) {
  need_sound();
  if (IsSkipped()) return;
  set_env("FAKE_PIPER_SECONDS", "40");
  auto worker = make_worker(runner);
  worker->start();
  auto wait_playing = [&] {
    for (int i = 0; i < 600 && !worker->is_playing(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return worker->is_playing();
  };
  // The sound server sees the player's stream while it plays.
  auto server_streams = [&] {
    ProcessRequest request;
    request.argv = {"pactl", "list", "short", "sink-inputs"};
    request.stdout_mode = ProcessOutput::Capture;
    request.timeout_s = 10.0;
    for (int i = 0; i < 100; ++i) {
      if (!runner.run(request).stdout_text.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  worker->_speak("Premier");
  worker->_speak("Perdu");
  ASSERT_TRUE(wait_playing());
  EXPECT_TRUE(server_streams());
  worker->_interrupt_speech();
  ASSERT_TRUE(worker->wait_until_idle(20.0));  // well before the 40 s of sound
  worker->_speak("Suivant");
  ASSERT_TRUE(wait_playing());
  worker->_interrupt_speech();
  ASSERT_TRUE(worker->wait_until_idle(20.0));
  EXPECT_TRUE(log_lines().empty());
  const std::string engine_log = test::read_text(dir / "engine.log");
  EXPECT_EQ(engine_log.find("Perdu"), std::string::npos);
  EXPECT_NE(engine_log.find("Suivant"), std::string::npos);
  EXPECT_TRUE(leftovers_except_log().empty());
}

TEST_F(RealSpeechTest, AnEngineThatHangsOrFailsIsReported) {
  const std::pair<std::string, std::string> cases[] = {
      {"hang", "[Erreur voix] « piper » n'a pas terminé dans le délai de 0.5 s et a été arrêté."},
      {"fail", "[Erreur voix] La génération audio par Piper a échoué."},
      {"nowav", "[Erreur voix] La génération audio par Piper a échoué."},
  };
  for (const auto& [mode, line] : cases) {
    SCOPED_TRACE(mode);
    {
      std::lock_guard lock(mutex);
      log.clear();
    }
    set_env("FAKE_PIPER_MODE", mode);
    auto worker = make_worker(runner, 0.5);
    worker->start();
    worker->_speak("Bloqué");
    ASSERT_TRUE(worker->wait_until_idle(30.0));
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_EQ(log_lines()[0].line, line);
    EXPECT_TRUE(leftovers_except_log().empty());
  }
}

}  // namespace
}  // namespace quorix::speech
