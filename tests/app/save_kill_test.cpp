// A process killed in the middle of its saves leaves every file whole: the working file, the
// active profile and profiles_config.json all still parse and hold valid data.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "app/api.h"
#include "native_backends.h"
#include "support/event.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"
#include "voice/command_list.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

// The helper program, running on `folder` through the system's own process runner, which
// waits for it on a thread of its own.
class SaveLoop {
 public:
  explicit SaveLoop(const fs::path& folder) {
    ProcessRequest request;
    request.argv = {QUORIX_SAVE_LOOP_HELPER, path_to_utf8(folder)};
    request.stdout_mode = ProcessOutput::Capture;
    request.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mutex_);
      output_ += bytes;
      if (output_.find('\n') != std::string::npos) ready_.set();
    };
    child_ = runner_.start(request);
    waiter_ = std::thread([this] {
      try {
        result_ = child_->wait();
      } catch (const std::exception&) {
        result_.reset();
      }
      ready_.set();
    });
  }
  ~SaveLoop() { kill_now(); }
  SaveLoop(const SaveLoop&) = delete;
  SaveLoop& operator=(const SaveLoop&) = delete;

  // The first line the helper writes ("" when it ended without one).
  std::string first_line() {
    ready_.wait_for_s(60.0);
    std::lock_guard lock(mutex_);
    const std::size_t end = output_.find('\n');
    if (end == std::string::npos) return {};
    std::string line = output_.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  // Kills the helper and waits for its end; true when it was killed while it ran.
  bool kill_now() {
    if (!waiter_.joinable()) return false;
    child_->kill();
    waiter_.join();
    return result_ && result_->killed;
  }

 private:
  NativeProcessRunner runner_;
  std::unique_ptr<ChildProcess> child_;
  std::thread waiter_;
  Event ready_;
  std::mutex mutex_;
  std::string output_;
  std::optional<ProcessResult> result_;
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
      ASSERT_TRUE(loop.kill_now());
    }
    expect_whole_files(dir.path(), id);
    std::vector<std::string> profiles;
    for (const auto& e : fs::directory_iterator(dir / "profiles"))
      if (e.path().extension() == ".json") profiles.push_back(path_to_utf8(e.path().stem()));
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
    EXPECT_EQ(api.profiles().active_id(), id);
    EXPECT_EQ(api.commands(), read_json_file(dir / "profiles" / (id + ".json"))["commands"]);
    EXPECT_EQ(diagnostics.str(), "");
  }
}

}  // namespace
}  // namespace quorix::test
