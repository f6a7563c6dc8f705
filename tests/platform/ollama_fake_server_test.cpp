// The language-model server client over the real backends, against the stand-ins of tools/:
// a server on the loopback interface and a command-line tool.
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "assistant/ollama_client.h"
#include "native_backends.h"
#include "support/json.h"
#include "tests/common/temp_dir.h"
#include "tests/platform/loopback_http_server.h"

namespace quorix {
namespace {

// Built from the source folder, which the build passes in as a macro, so the tests do not depend
// on the folder they are run from.
const std::filesystem::path TOOLS = std::filesystem::path(QUORIX_SOURCE_DIR) / "tools";
// For the calls that must get their answer: the client's own probe limit (2 s) is meant for a
// server on an idle machine, and a loaded one may take longer to start answering.
constexpr OllamaLimits PATIENT{30.0, 60.0, 30.0};

// tools/fake_ollama.py running as a child for the length of a test.
class FakeServer {
 public:
  // Starts the script and waits up to 60 s for its first line, which tells the port it listens on.
  // When that line does not come or reads otherwise, port_ stays 0, so a test must check port()
  // before it uses url().
  FakeServer(ProcessRunner& runner, const std::string& python, std::vector<std::string> options) {
    ProcessRequest request;
    request.argv = {python, (TOOLS / "fake_ollama.py").string()};
    request.argv.insert(request.argv.end(), options.begin(), options.end());
    request.stdout_mode = ProcessOutput::Capture;
    request.on_stdout = [this](std::string_view bytes) {
      // The callback and the waiting thread share output_, ended_ and the condition variable with
      // the constructor, hence the lock in each of them.
      std::lock_guard lock(mutex_);
      output_.append(bytes);
      cv_.notify_all();
    };
    child_ = runner.start(request);
    // Watches for the end of the child, so that a script which dies at once wakes the constructor
    // instead of leaving it to wait the full 60 s.
    waiter_ = std::thread([this] {
      try {
        // An exception that left the thread function would end the whole test program, so it is
        // swallowed; ended_ is set either way.
        child_->wait();
      } catch (...) {
      }
      std::lock_guard lock(mutex_);
      ended_ = true;
      cv_.notify_all();
    });
    std::unique_lock lock(mutex_);
    // The whole line is awaited, up to its line break, because a port read from a partial one
    // could lack its last digits.
    cv_.wait_for(lock, std::chrono::seconds(60),
                 [&] { return ended_ || output_.find('\n') != std::string::npos; });
    // From "PORT 4242\n" the text after the fifth character is "4242\n", and std::stoi stops at
    // the line break.
    if (output_.starts_with("PORT ")) port_ = std::stoi(output_.substr(5));
  }
  ~FakeServer() {
    // The kill has to come first: the thread sits in wait() until the child ends, so joining it
    // before would block. The join in turn precedes the destruction of the mutex and the output
    // that the thread uses.
    child_->kill();
    waiter_.join();
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::thread waiter_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string output_;
  bool ended_ = false;
  int port_ = 0;
};

// Gives the tests the real HTTP client and process runner, and skips them on a machine where
// python3 is not found.
class OllamaFakeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = processes.which("python3");
    if (!found) GTEST_SKIP() << "python3 is needed for the stand-ins";
    python = found->string();
  }
  test::NativeHttpClient http;
  test::NativeProcessRunner processes;
  std::string python;
};

TEST_F(OllamaFakeServerTest, RunningServerListsModelsAndAcceptsTheChatRequest) {
  FakeServer server(processes, python, {"--models", "llama3.2:latest,mistral:7b"});
  ASSERT_NE(server.port(), 0);
  OllamaClient client(http, processes, server.url(), PATIENT);
  OllamaProbe probe = client.probe();
  ASSERT_TRUE(probe.running()) << probe.error;
  EXPECT_EQ(probe.models, (std::vector<std::string>{"llama3.2:latest", "mistral:7b"}));
  EXPECT_TRUE(ollama_model_listed(probe.models, "llama3.2"));

  // The stand-in refuses (status 400) a request whose shape or key order is not the expected one.
  std::string reply = client.chat("llama3.2",
                                  {{"system", "Tu es Tarsa."},
                                   {"user", "Bonjour"},
                                   {"assistant", "Salut !"},
                                   {"user", "Où est « Port Olisar » ?"}},
                                  4096);
  // The reply quotes the last user message, the model and num_ctx, which shows that these three
  // arrived with their accents and guillemets intact.
  EXPECT_EQ(reply, "Reçu « Où est « Port Olisar » ? » (modèle llama3.2, num_ctx 4096)");
}

TEST_F(OllamaFakeServerTest, ServerThatIsDownSlowOrBroken) {
  {
    // The port was bound and released just before, so the connection finds nobody listening.
    OllamaClient down(http, processes,
                      "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
    EXPECT_EQ(down.probe().state, OllamaProbe::State::Stopped);
    try {
      down.chat("m", {{"user", "q"}}, 2048);
      FAIL();
    } catch (const OllamaError& error) {
      EXPECT_EQ(error.kind(), OllamaErrorKind::Network);
    }
  }
  {
    FakeServer slow(processes, python, {"--mode", "slow", "--delay", "60"});
    ASSERT_NE(slow.port(), 0);
    // The limits of 0.3 s and 0.5 s run out while the server still holds back its answer. The
    // probe reads that as a stopped server, whereas the chat reports a time-out as such.
    OllamaClient client(http, processes, slow.url(), {0.3, 0.5, 30.0});
    EXPECT_EQ(client.probe().state, OllamaProbe::State::Stopped);
    try {
      client.chat("m", {{"user", "q"}}, 2048);
      FAIL();
    } catch (const OllamaError& error) {
      EXPECT_EQ(error.kind(), OllamaErrorKind::Timeout);
    }
  }
  struct Case {
    const char* mode;
    OllamaProbe::State probe;
    OllamaErrorKind chat;
  };
  // The probe and the chat judge the same fault by different scales: an error status or a closed
  // connection means Stopped for one and Network for the other, and an answer that is not JSON is
  // BadAnswer for both.
  const Case cases[] = {
      {"notjson", OllamaProbe::State::BadAnswer, OllamaErrorKind::BadAnswer},
      {"error", OllamaProbe::State::Stopped, OllamaErrorKind::Network},
      {"close", OllamaProbe::State::Stopped, OllamaErrorKind::Network},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeServer server(processes, python, {"--mode", c.mode});
    ASSERT_NE(server.port(), 0);
    // With patient limits, a slow start of the answer is not mistaken for the fault that the row
    // is about.
    OllamaClient client(http, processes, server.url(), PATIENT);
    EXPECT_EQ(client.probe().state, c.probe);
    try {
      client.chat("m", {{"user", "q"}}, 2048);
      FAIL();
    } catch (const OllamaError& error) {
      EXPECT_EQ(error.kind(), c.chat) << error.what();
    }
  }
}

class FakeToolTest : public OllamaFakeServerTest {
 protected:
  void SetUp() override {
    OllamaFakeServerTest::SetUp();
    // GTEST_SKIP returns from the base SetUp alone, so this one has to notice the skip and stop as
    // well.
    if (IsSkipped()) return;
    tool = dir / "ollama";
    std::filesystem::copy_file(TOOLS / "fake_ollama_tool.py", tool);
    // The copy is run directly as a program, so its owner needs the right to execute it.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::istringstream log(test::read_text(dir / "calls.log"));
    // Each line of the log is a JSON list with the arguments of one call, without the tool's own
    // name: ["pull","llama3.2"].
    for (std::string line; std::getline(log, line);) out.push_back(Json::parse(line));
    return out;
  }
  test::TempDir dir;
  std::filesystem::path tool;
};

TEST_F(FakeToolTest, PullShowsEveryLineOfBothStreams) {
  OllamaClient client(http, processes);
  std::vector<std::string> lines;
  EXPECT_EQ(client.pull(tool, "llama3.2", [&](const std::string& l) { lines.push_back(l); }), 0);
  // Every redrawing of the progress arrives as a line of its own, such as the two at 10% that
  // differ in their figures. Spaces at the end of a line are kept, as in "success ".
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "pulling manifest ⠋", "pulling manifest ⠙", "pulling manifest ",
          "pulling dde5aa3fc5ff...  10% ▕██              ▏ 205 MB/2.0 GB   52 MB/s     34s",
          "pulling dde5aa3fc5ff...  10% ▕██              ▏ 206 MB/2.0 GB   51 MB/s     35s",
          "pulling dde5aa3fc5ff... 100% ▕████████████████▏ 2.0 GB", "verifying sha256 digest ⠋",
          "verifying sha256 digest ", "writing manifest ", "success "}));
  // Emptied so that the last line below can only come from the second pull.
  lines.clear();
  EXPECT_EQ(client.pull(tool, "missing", [&](const std::string& l) { lines.push_back(l); }), 1);
  EXPECT_EQ(lines.back(), "Error: pull model manifest: file does not exist");
  EXPECT_EQ(calls(),
            (std::vector<std::vector<std::string>>{{"pull", "llama3.2"}, {"pull", "missing"}}));
  try {
    client.pull(dir / "absent", "x", nullptr);
    FAIL();
  } catch (const ProcessError& error) {
    EXPECT_EQ(error.kind(), ProcessErrorKind::NotFound);
  }
}

TEST_F(FakeToolTest, RemoveSucceedsFailsOrTimesOut) {
  // The removals that end get a generous limit: a loaded machine may take seconds just to start
  // the stand-in. Only the one that must time out gets a short limit.
  OllamaClient client(http, processes, OLLAMA_BASE_URL, PATIENT);
  // The spaces in the name must not split it: the log below shows it as a single argument.
  EXPECT_TRUE(client.remove_model(tool, "llama3.2 avec espace").ok());
  OllamaRemoval refused = client.remove_model(tool, "absent");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.error_text, "Error: model 'absent' not found");
  // The third limit is the one that matters here: 0.5 s for a removal.
  OllamaClient impatient(http, processes, OLLAMA_BASE_URL, {2.0, 45.0, 0.5});
  try {
    impatient.remove_model(tool, "hang");
    FAIL();
  } catch (const ProcessError& error) {
    EXPECT_EQ(error.kind(), ProcessErrorKind::TimedOut);
  }
  const auto log = calls();
  // Stops the test before begin() + 2 could run past the end of a shorter log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(
      std::vector(log.begin(), log.begin() + 2),
      (std::vector<std::vector<std::string>>{{"rm", "llama3.2 avec espace"}, {"rm", "absent"}}));
  // The removal that hung may have been stopped before the stand-in got to write its call down
  // (on a loaded machine, starting Python alone can take longer than the short limit).
  EXPECT_LE(log.size(), 3u);
  if (log.size() == 3) {
    EXPECT_EQ(log[2], (std::vector<std::string>{"rm", "hang"}));
  }
}

TEST_F(FakeToolTest, ServeStartsTheToolDetached) {
  OllamaClient client(http, processes);
  ASSERT_TRUE(client.serve(tool));
  const auto report = dir / "serve.json";
  // A detached process leaves the test no handle to wait on, so its report file is polled for up
  // to 60 s. The steady clock keeps the deadline unaffected by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(report));
  Json info = Json::parse(test::read_text(report));
  EXPECT_EQ(info["args"], Json::parse(R"(["serve"])"));
  // A session id other than the test's shows that the tool runs in a session of its own.
  EXPECT_NE(info["sid"].get<int>(), ::getsid(0));
  EXPECT_FALSE(client.serve(dir / "absent"));
}

}  // namespace
}  // namespace quorix
