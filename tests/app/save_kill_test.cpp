// A process killed in the middle of its saves leaves every file whole: the working file, the
// active profile and profiles_config.json all still parse and hold valid data.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "app/api.h"
#include "support/json_file.h"
#include "tests/common/temp_dir.h"
#include "voice/command_list.h"

extern char** environ;

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

// The helper program, running on `folder` with its standard output on a pipe.
class SaveLoop {
 public:
  explicit SaveLoop(const fs::path& folder) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    read_fd_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string program = QUORIX_SAVE_LOOP_HELPER;
    std::string argument = folder.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("posix_spawn: " + std::to_string(rc));
    }
  }
  ~SaveLoop() {
    kill_now();
    if (read_fd_ >= 0) close(read_fd_);
  }
  SaveLoop(const SaveLoop&) = delete;
  SaveLoop& operator=(const SaveLoop&) = delete;

  // The first line the helper writes ("" at end of output).
  std::string first_line() {
    std::string line;
    char c = 0;
    while (read(read_fd_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // SIGKILL and reap; gives the signal that ended the process (0 when it had already exited).
  int kill_now() {
    if (pid_ <= 0) return 0;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

// The parsed file; a file that does not parse is reported with its content.
std::optional<Json> parsed(const fs::path& path) {
  try {
    return read_json_file(path);
  } catch (const std::exception& e) {
    ADD_FAILURE() << path.filename() << ": " << e.what() << "\n" << read_text(path).substr(0, 300);
    return std::nullopt;
  }
}

bool valid_commands(const Json& list) {
  // A valid list is its own normalisation: nothing dropped, nothing converted.
  return list.is_array() && voice::normalize_commands(list) == list;
}

// The three files as a reader sees them at one moment: each one whole and valid.
void expect_whole_files(const fs::path& dir, const std::string& id) {
  if (auto working = parsed(dir / "commands.json")) {
    EXPECT_TRUE(valid_commands(*working));
    EXPECT_GE(working->size(), 5u);
  }
  if (auto config = parsed(dir / "profiles_config.json")) {
    EXPECT_EQ(*config, (Json{{"active", id}}));
  }
  if (auto profile = parsed(dir / "profiles" / (id + ".json"))) {
    ASSERT_TRUE(profile->is_object());
    ASSERT_TRUE((*profile)["name"].is_string());
    const std::string name = (*profile)["name"];
    EXPECT_TRUE(name == "Défaut" || name.starts_with("Profil ")) << name;
    EXPECT_TRUE(valid_commands((*profile)["commands"]));
  }
}

TEST(SaveKill, FilesStayWholeWhileSavingAndWhenTheProcessIsKilled) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> run_ms(0, 15);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    std::string id;
    {
      SaveLoop loop(dir.path());
      ASSERT_EQ(loop.first_line(), "ready");
      auto config = parsed(dir / "profiles_config.json");
      ASSERT_TRUE(config && (*config)["active"].is_string());
      id = (*config)["active"];
      // While the helper saves, every read finds whole files.
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(run_ms(random));
      do {
        expect_whole_files(dir.path(), id);
        if (::testing::Test::HasFailure()) break;
      } while (std::chrono::steady_clock::now() < until);
      ASSERT_EQ(loop.kill_now(), SIGKILL);
    }
    expect_whole_files(dir.path(), id);
    std::vector<std::string> profiles;
    for (const auto& e : fs::directory_iterator(dir / "profiles"))
      if (e.path().extension() == ".json") profiles.push_back(e.path().stem().string());
    EXPECT_EQ(profiles, std::vector<std::string>{id});
    if (::testing::Test::HasFailure()) return;

    // The next start finds the same active profile and makes the working file follow it.
    FakeClock clock;
    std::ostringstream diagnostics;
    ApiServices services;
    services.base_dir = dir.path();
    services.clock = &clock;
    services.diagnostics = &diagnostics;
    Api api(std::move(services));
    EXPECT_EQ(api.active_profile_id(), id);
    EXPECT_EQ(api.commands(), read_json_file(dir / "profiles" / (id + ".json"))["commands"]);
    EXPECT_EQ(diagnostics.str(), "");
  }
}

}  // namespace
}  // namespace quorix::test
