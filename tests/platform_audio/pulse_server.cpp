#include "tests/platform_audio/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/common/eventually.h"

extern char** environ;

namespace quorix::test {

namespace {

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::filesystem::path candidate = std::filesystem::path(rest.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

int spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = log.empty() ? "/dev/null" : log.string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class PulseEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { PulseServer::instance().start(); }
  void TearDown() override { PulseServer::instance().stop(); }
};

[[maybe_unused]] ::testing::Environment* const pulse_environment =
    ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

}  // namespace

#if defined(__SANITIZE_THREAD__)
// The PulseAudio client library hands memory between its mainloop thread and the capture thread
// through its own atomics, which the race detector cannot see into (it is not instrumented):
// it reports races whose stacks lie inside libpulse. Only stacks with a libpulse frame are
// ignored; the capture callback runs on PortAudio's thread, never under libpulse, so a race in
// our own code is still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulse.so\n"
         "race:libpulsecommon-*.so\n";
}
#endif

int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  int pid = spawn(argv, log);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PulseServer& PulseServer::instance() {
  static PulseServer server;
  return server;
}

bool PulseServer::play(const std::filesystem::path& wav) const {
  return available_ && run_program({"paplay", wav.string()}, dir_ / "tools.log") == 0;
}

void PulseServer::start() {
  for (const char* tool : {"pulseaudio", "pactl", "paplay", "espeak-ng", "sox"}) {
    if (!on_path(tool)) {
      why_ = std::string("outil absent : ") + tool + " (scripts/install-deps.sh l'installe)";
      return;
    }
  }
  char pattern[] = "/tmp/quorix-pulse-XXXXXX";
  if (!::mkdtemp(pattern)) {
    why_ = "dossier temporaire impossible";
    return;
  }
  dir_ = pattern;
  const auto home = dir_ / "home";
  const auto runtime = dir_ / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  const std::string socket = (dir_ / "native").string();

  // The null sink mixes ahead of time by as much as its clients allow (up to two seconds when
  // nobody asks for less) and posts what it mixed to its monitor at once. By default, a player
  // that connects makes it rewind and mix that stretch again with the new sound, but the
  // monitor has already handed the first mix, silence, to the recorders: the start of every
  // sound, up to most of it, never reaches the microphone. Without rewinds a new sound starts
  // after what is already mixed, and the monitor carries every sample once, in order.
  write_file(dir_ / "server.pa",
             "load-module module-native-protocol-unix socket=" + socket +
                 " auth-anonymous=1\n"
                 "load-module module-null-sink sink_name=quorix_sink rate=16000 channels=1 "
                 "format=s16le norewinds=1\n"
                 "set-default-sink quorix_sink\n"
                 "set-default-source quorix_sink.monitor\n");
  write_file(dir_ / "client.conf", "autospawn = no\n");
  // ALSA gets a configuration of its own whose devices all go to the server: the test does not
  // depend on the machine's ALSA setup, and PortAudio's enumeration opens no other plugin (some,
  // such as the AC-3 encoder, are unloaded with memory still held by their codec libraries,
  // which the leak checker would report).
  const auto alsa_conf = dir_ / "asound.conf";
  write_file(alsa_conf,
             "pcm.!default { type pulse }\nctl.!default { type pulse }\n"
             "pcm.pulse { type pulse }\nctl.pulse { type pulse }\n");
  ::setenv("ALSA_CONFIG_PATH", alsa_conf.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);

  pid_ = spawn(
      {"pulseaudio", "-n", "-F", (dir_ / "server.pa").string(), "--daemonize=no",
       "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr"},
      dir_ / "pulseaudio.log");
  if (pid_ < 0) {
    why_ = "pulseaudio n'a pas pu être lancé";
    return;
  }
  const bool up = test::eventually(
      [&] {
        return run_program({"pactl", "info"}) == 0;
      },
      test::EVENTUALLY_S, std::chrono::milliseconds(100));
  if (!up) {
    why_ = "le serveur PulseAudio ne répond pas (voir " + (dir_ / "pulseaudio.log").string() + ")";
    return;
  }
  const auto raw = dir_ / "speech_raw.wav";
  speech_file_ = dir_ / "speech.wav";
  if (run_program({"espeak-ng", "-v", "fr", "-w", raw.string(), "Sortez le train d'atterrissage"},
                  dir_ / "tools.log") != 0 ||
      run_program(
          {"sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16", speech_file_.string()},
          dir_ / "tools.log") != 0) {
    why_ = "la parole de test n'a pas pu être produite";
    return;
  }
  available_ = true;
  why_.clear();
}

void PulseServer::stop() {
  available_ = false;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Given time to end cleanly (a loaded machine is slow at it), then killed.
    const bool gone =
        test::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 20.0);
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

}  // namespace quorix::test
