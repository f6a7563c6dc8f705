// The speech worker on real children: the system's process runner with the stand-in engine of
// tools/fake_piper.py and a real player against a private sound server.
#include "speech/speech_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native_backends.h"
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

namespace fs = std::filesystem;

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
    test::eventually([&] { return fs::exists(socket_) || !server_->running(); });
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
  auto wait_playing = [&] { return test::eventually([&] { return worker->is_playing(); }); };
  // The sound server sees the player's stream while it plays.
  auto server_streams = [&] {
    ProcessRequest request;
    request.argv = {"pactl", "list", "short", "sink-inputs"};
    request.stdout_mode = ProcessOutput::Capture;
    request.timeout_s = 10.0;
    return test::eventually([&] { return !runner.run(request).stdout_text.empty(); },
                            test::EVENTUALLY_S, std::chrono::milliseconds(50));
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
  // Only the engine that hangs gets a short limit: the others must be seen to end on their own,
  // which a loaded machine may take seconds to let them do.
  struct Case {
    std::string mode;
    double limit_s;
    std::string line;
  };
  const Case cases[] = {
      {"hang", 0.5, speech_error_log_line(process_timed_out_text("piper", "0.5"))},
      {"fail", 60.0, speech_error_log_line(PIPER_ERROR_SYNTHESIS_FAILED)},
      {"nowav", 60.0, speech_error_log_line(PIPER_ERROR_SYNTHESIS_FAILED)},
  };
  for (const auto& [mode, limit_s, line] : cases) {
    SCOPED_TRACE(mode);
    {
      std::lock_guard lock(mutex);
      log.clear();
    }
    set_env("FAKE_PIPER_MODE", mode);
    auto worker = make_worker(runner, limit_s);
    worker->start();
    worker->_speak("Bloqué");
    ASSERT_TRUE(worker->wait_until_idle(90.0));
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_EQ(log_lines()[0].line, line);
    EXPECT_TRUE(leftovers_except_log().empty());
  }
}

}  // namespace
}  // namespace quorix::speech
