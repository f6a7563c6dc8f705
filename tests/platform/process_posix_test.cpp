// The POSIX backend with real children (python3 and the usual system programs).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/linux/process_posix.h"
#include "support/json.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

// Runs real children through one PosixProcessRunner and checks what comes back: captured text,
// exit codes, error kinds, and what is left of the processes afterwards. The fixture looks up
// python3 before each test and builds requests around it. Tests use run() when only the result
// counts, start() when they need the handle of a live child, and start_detached() when nobody will
// wait. Children that have to be ended from outside sleep for 300 s, so they cannot finish by
// themselves within a test. Where a test needs a pid, the child writes it to a file in a temporary
// folder.
class PosixProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = runner.which("python3");
    // Skipping in SetUp also skips the test body, so no test runs with an empty `python`. This
    // covers the tests that only need cat, sleep or sh too.
    if (!found) GTEST_SKIP() << "python3 is needed for these tests";
    python = found->string();
  }

  ProcessRequest python_request(const std::string& code, std::vector<std::string> args = {}) {
    ProcessRequest request;
    // After "-c code", Python puts the remaining arguments in sys.argv[1] onwards; sys.argv[0] is
    // "-c" itself.
    request.argv = {python, "-c", code};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.stdout_mode = ProcessOutput::Capture;
    request.stderr_mode = ProcessOutput::Capture;
    // Bounds a child that hangs: the run then ends with an error instead of blocking the suite.
    request.timeout_s = 60;
    return request;
  }

  ProcessErrorKind failure_of(const ProcessRequest& request, std::string* text = nullptr) {
    try {
      runner.run(request);
    } catch (const ProcessError& error) {
      if (text) *text = error.what();
      return error.kind();
    }
    // ADD_FAILURE does not leave the function, so a kind must still be returned. The test is
    // already marked failed, whatever the caller compares it with.
    ADD_FAILURE() << "no ProcessError";
    return ProcessErrorKind::Failed;
  }

  PosixProcessRunner runner;
  std::string python;
};

// True once `pid` is gone or a zombie, waiting for a signal to land.
bool process_dead(pid_t pid) {
  // A killed process keeps its /proc entry as a zombie until its parent collects it, so a missing
  // file and the state Z both count as dead. The check is repeated because a signal takes effect
  // some time after it is sent.
  return test::eventually([pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that ends it. In "4242 (sh) Z 1" it is at index 8 and the state letter at index 10.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  });
}

TEST_F(PosixProcessTest, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // Each of these would be split, expanded, unquoted, dropped or run if a shell saw the command
  // line. The empty string must still arrive as an argument of its own.
  const std::vector<std::string> args = {"a b",          "'simple'", "\"double\"", "$HOME",
                                         "; echo pwned", "*",        "",           "é ü ’",
                                         "\\n",          "-x",       "|cat",       "`id`"};
  ProcessResult result = runner.run(
      python_request("import sys, json; sys.stdout.write(json.dumps(sys.argv[1:]))", args));
  EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
  // JSON keeps the borders between arguments, so "a b" cannot be mistaken for "a" and "b", and the
  // empty one stays visible.
  EXPECT_EQ(Json::parse(result.stdout_text).get<std::vector<std::string>>(), args);
}

TEST_F(PosixProcessTest, StandardInputIsWrittenAndClosed) {
  // Large enough to fill the pipes both ways: the runner must feed and read at the same time.
  std::string text = "Bonjour, pilote.\nDeuxième ligne — fin\n";
  while (text.size() < 3'000'000) text += text;
  ProcessRequest request;
  request.argv = {"cat"};
  request.stdin_text = text;
  request.stdout_mode = ProcessOutput::Capture;
  ProcessResult result = runner.run(request);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stdout_text.size(), text.size());
  // A plain comparison inside EXPECT_TRUE: on a mismatch EXPECT_EQ would print both texts,
  // millions of bytes each.
  EXPECT_TRUE(result.stdout_text == text);

  // Without any text the input is empty, not the program's own.
  request.stdin_text.reset();
  // cat only ends at the end of its input, so getting a result at all shows that the child's input
  // was closed.
  EXPECT_EQ(runner.run(request).stdout_text, "");
}

TEST_F(PosixProcessTest, ChildThatIgnoresItsInputDoesNotHurtTheProgram) {
  ProcessRequest request = python_request("import os; os.close(0)");
  // Far more than a pipe holds, so the runner is still writing when the reading end closes. That
  // write fails with EPIPE, and SIGPIPE, left at its default action, would end the whole test
  // program.
  request.stdin_text = std::string(4'000'000, 'x');
  EXPECT_EQ(runner.run(request).exit_code, 0);
}

TEST_F(PosixProcessTest, OutputStreamsExitCodesAndSignals) {
  // os.write goes straight to the descriptor, past Python's buffers, so the bytes leave in the
  // order of the calls. The merged case below relies on this.
  const std::string code =
      "import os, sys; os.write(1, b'out1 '); os.write(2, b'err1 '); os.write(1, b'out2'); "
      "sys.exit(int(sys.argv[1]))";
  ProcessResult separate = runner.run(python_request(code, {"3"}));
  EXPECT_EQ(separate.exit_code, 3);
  EXPECT_EQ(separate.stdout_text, "out1 out2");
  EXPECT_EQ(separate.stderr_text, "err1 ");
  EXPECT_FALSE(separate.killed);

  ProcessRequest merged = python_request(code, {"0"});
  merged.stderr_mode = ProcessOutput::MergeIntoStdout;
  ProcessResult both = runner.run(merged);
  // The pieces interleave as written only if both descriptors lead to the same pipe; two pipes
  // joined afterwards would give "out1 out2err1 ".
  EXPECT_EQ(both.stdout_text, "out1 err1 out2");
  EXPECT_EQ(both.stderr_text, "");

  ProcessRequest discarded = python_request(code, {"0"});
  discarded.stdout_mode = ProcessOutput::Discard;
  discarded.stderr_mode = ProcessOutput::Discard;
  ProcessResult none = runner.run(discarded);
  EXPECT_EQ(none.stdout_text + none.stderr_text, "");

  ProcessResult signalled =
      runner.run(python_request("import os, signal; os.kill(os.getpid(), signal.SIGTERM)"));
  // Death by a signal is reported as the negated signal number, which keeps it apart from ordinary
  // exit codes (0 to 255).
  EXPECT_EQ(signalled.exit_code, -SIGTERM);
}

TEST_F(PosixProcessTest, StdoutCanBeStreamedAndIsCappedWhenKept) {
  std::string streamed;
  int pieces = 0;
  ProcessRequest request = python_request(
      "import sys, time\nfor i in range(5):\n  print('ligne', i, flush=True)\n  time.sleep(0.01)");
  // The request still asks for Capture, but with a callback the bytes go there and the result's
  // text stays empty.
  request.on_stdout = [&](std::string_view bytes) {
    streamed.append(bytes);
    ++pieces;
  };
  ProcessResult result = runner.run(request);
  EXPECT_EQ(streamed, "ligne 0\nligne 1\nligne 2\nligne 3\nligne 4\n");
  // Only a lower bound: several prints may be delivered in one read, so the number of calls is not
  // fixed, only the joined text.
  EXPECT_GE(pieces, 1);
  EXPECT_EQ(result.stdout_text, "");

  ProcessRequest flood = python_request("import sys; sys.stdout.write('y' * 2000000)");
  // The cap limits what is kept, not what is read. The runner must go on emptying the pipe after
  // 1000 bytes, or the child would block on its write and never exit with 0.
  flood.max_capture_bytes = 1000;
  ProcessResult capped = runner.run(flood);
  EXPECT_EQ(capped.exit_code, 0);
  EXPECT_EQ(capped.stdout_text, std::string(1000, 'y'));
  EXPECT_TRUE(capped.output_truncated);
}

TEST_F(PosixProcessTest, ExceptionFromTheOutputCallbackKillsTheChild) {
  // The flush delivers the first bytes while the child still has 300 s to sleep, so the callback
  // throws in the middle of a live run.
  ProcessRequest request = python_request("import time\nprint('x', flush=True)\ntime.sleep(300)");
  request.on_stdout = [](std::string_view) { throw std::runtime_error("arrêt"); };
  EXPECT_THROW(runner.run(request), std::runtime_error);
}

TEST_F(PosixProcessTest, AChildIsWaitedOnceAndAFailedWaitEndsIt) {
  std::unique_ptr<ChildProcess> done = runner.start(python_request("print('fini')"));
  EXPECT_EQ(done->wait().stdout_text, "fini\n");
  try {
    // The first wait has collected the exit status, so there is nothing left to wait for. The
    // second must report that as Failed rather than block or repeat the result.
    done->wait();
    ADD_FAILURE() << "a second wait did not throw";
  } catch (const ProcessError& error) {
    EXPECT_EQ(error.kind(), ProcessErrorKind::Failed);
  }

  ProcessRequest request = python_request("import time\nprint('x', flush=True)\ntime.sleep(300)");
  request.on_stdout = [](std::string_view) { throw std::runtime_error("arrêt"); };
  // start() rather than run(), so that the handle is still there to be asked about the child after
  // the failed wait.
  std::unique_ptr<ChildProcess> failed = runner.start(request);
  EXPECT_THROW(failed->wait(), std::runtime_error);
  // Ended before the handle goes, not by its destructor.
  EXPECT_FALSE(failed->running());
}

TEST_F(PosixProcessTest, TimeOutKillsTheChildAndWhatItStarted) {
  test::TempDir dir;
  const std::string pid_file = (dir / "grandchild.pid").string();
  // The shell starts its own child within milliseconds even on a loaded machine (Python could
  // take longer than the limit just to start), so the child is there when the limit strikes.
  const auto shell = runner.which("sh");
  ASSERT_TRUE(shell);
  ProcessRequest request;
  // With "sh -c script arg", the argument becomes $0, so the path reaches the script without being
  // pasted into its text. $! is the pid of the background sleep, and the second sleep keeps the
  // shell alive past the limit.
  request.argv = {shell->string(), "-c", "sleep 300 & echo $! > \"$0\"; sleep 300", pid_file};
  request.stdout_mode = ProcessOutput::Capture;
  request.stderr_mode = ProcessOutput::Capture;
  request.timeout_s = 1.0;
  std::string text;
  EXPECT_EQ(failure_of(request, &text), ProcessErrorKind::TimedOut);
  EXPECT_NE(text.find(shell->filename().string()), std::string::npos) << text;
  // The limit of 1.0 must appear as "1 s"; "1.0 s" would not match.
  EXPECT_NE(text.find("1 s"), std::string::npos) << text;
  std::string pid_text = test::read_text(pid_file);
  ASSERT_FALSE(pid_text.empty()) << "the child did not get to start its own child";
  // Killing only the shell would leave the background sleep running, so the kill has to reach the
  // descendants as well.
  EXPECT_TRUE(process_dead(std::stoi(pid_text)));
}

TEST_F(PosixProcessTest, AnotherThreadCanKillOrTerminateAWaitedChild) {
  for (bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "kill" : "terminate");
    ProcessRequest request;
    request.argv = {"sleep", "300"};
    // Shorter than the sleep: if the stop had no effect, wait() would fail at this limit instead
    // of sitting out the 300 s.
    request.timeout_s = 120;
    auto child = runner.start(request);
    EXPECT_TRUE(child->running());
    // The thread may act before wait() has begun or while it blocks, and the result must be the
    // same in both cases.
    std::thread stopper([&] { hard ? child->kill() : child->terminate(); });
    ProcessResult result = child->wait();
    stopper.join();
    EXPECT_TRUE(result.killed);
    EXPECT_EQ(result.exit_code, hard ? -SIGKILL : -SIGTERM);
    EXPECT_FALSE(child->running());
    child->kill();  // after the end: nothing happens
  }
}

TEST_F(PosixProcessTest, DroppedHandleKillsAndCollectsItsChild) {
  test::TempDir dir;
  const auto pid_file = dir / "child.pid";
  pid_t pid = 0;
  {
    // Writing to a .tmp name and renaming makes the file appear complete, so once it exists the
    // pid can be read without meeting an empty or half-written file.
    ProcessRequest request = python_request(
        "import os, sys, time\n"
        "open(sys.argv[1] + '.tmp', 'w').write(str(os.getpid()))\n"
        "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
        "time.sleep(300)",
        {pid_file.string()});
    auto child = runner.start(request);
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(pid_file); }));
    pid = std::stoi(test::read_text(pid_file));
  }
  // Collected: not even a zombie remains among our children.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  // With WNOHANG a child still running would give 0 and an uncollected one its pid. Only -1 with
  // ECHILD says that no such child is left.
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(process_dead(pid));
}

TEST_F(PosixProcessTest, MissingOrUnusableProgramsGiveClearErrors) {
  test::TempDir dir;
  test::write_text(dir / "not_executable", "#!/bin/sh\necho hi\n");
  struct Case {
    std::string program;
    ProcessErrorKind kind;
  };
  // A bare name is looked up on the search path, one with a slash is taken as a path. Nothing
  // there gives NotFound; something that exists but cannot be executed, such as a folder, gives
  // CannotStart.
  const Case cases[] = {
      {"quorix-no-such-program", ProcessErrorKind::NotFound},
      {(dir / "absent").string(), ProcessErrorKind::NotFound},
      {(dir / "not_executable").string(), ProcessErrorKind::CannotStart},
      {dir.path().string(), ProcessErrorKind::CannotStart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessRequest request;
    request.argv = {c.program, "x"};
    std::string text;
    EXPECT_EQ(failure_of(request, &text), c.kind);
    EXPECT_NE(text.find(std::filesystem::path(c.program).filename().string()), std::string::npos)
        << text;
    // Nobody waits for a detached child, yet the failure to start it must still reach the caller.
    EXPECT_THROW(runner.start_detached(request), ProcessError);
  }
  ProcessRequest empty;
  EXPECT_EQ(failure_of(empty), ProcessErrorKind::InvalidRequest);
  ProcessRequest nul;
  // The explicit length keeps the NUL inside the string. The system ends an argument at its first
  // NUL, so the child would silently receive "a"; the request is refused instead.
  nul.argv = {"echo", std::string("a\0b", 3)};
  EXPECT_EQ(failure_of(nul), ProcessErrorKind::InvalidRequest);
  ProcessRequest bad_dir = python_request("pass");
  bad_dir.working_dir = dir / "missing";
  // The program itself exists, so the missing folder must not be reported as NotFound.
  EXPECT_EQ(failure_of(bad_dir), ProcessErrorKind::CannotStart);
}

TEST_F(PosixProcessTest, WhichFindsExecutablesOnly) {
  test::TempDir dir;
  auto sh = runner.which("sh");
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->is_absolute());
  EXPECT_EQ(sh->filename(), "sh");
  EXPECT_FALSE(runner.which("quorix-no-such-program"));
  EXPECT_FALSE(runner.which(""));

  test::write_text(dir / "tool", "#!/bin/sh\n");
  EXPECT_FALSE(runner.which((dir / "tool").string())) << "not executable yet";
  // Adds the one bit and keeps the others; the same path is then accepted.
  std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(runner.which((dir / "tool").string()), dir / "tool");
  // Folders usually carry the execute bit too, where it means permission to enter, so checking
  // that bit alone is not enough.
  EXPECT_FALSE(runner.which(dir.path().string())) << "a folder is no executable";
}

TEST_F(PosixProcessTest, WorkingFolderAndEnvironment) {
  test::TempDir dir;
  ProcessRequest request =
      python_request("import os; print(os.getcwd()); print(os.environ.get('QUORIX_TEST_VAR'))");
  request.working_dir = dir.path();
  request.environment = {{"QUORIX_TEST_VAR", "valeur avec espaces"}};
  ProcessResult result = runner.run(request);
  // The child's getcwd gives the path with symbolic links resolved, so the expected folder is made
  // canonical before comparing.
  EXPECT_EQ(result.stdout_text,
            std::filesystem::canonical(dir.path()).string() + "\nvaleur avec espaces\n");
}

TEST_F(PosixProcessTest, NoDescriptorOfTheProgramLeaksIntoChildren) {
  // Opened the careless way, without close-on-exec.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // The descriptor stays open here during the run and its number goes to the child, where fstat
  // fails unless something is open under that number.
  ProcessResult result = runner.run(python_request(
      "import os, sys\ntry:\n  os.fstat(int(sys.argv[1])); print('open')\nexcept OSError:\n  "
      "print('closed')",
      {std::to_string(leaked)}));
  ::close(leaked);
  EXPECT_EQ(result.stdout_text, "closed\n");
}

TEST_F(PosixProcessTest, ConcurrentChildrenKeepTheirOwnPipes) {
  // A child that inherited another's input pipe would never see the end of its own input.
  constexpr int THREADS = 8;
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock; they are read after the
  // joins.
  std::vector<int> good(THREADS, 0);
  for (int t = 0; t < THREADS; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        ProcessRequest request;
        request.argv = {"cat"};
        // Length and letter identify the owner: thread 3 in round 2 sends 103,002 times 'd'. Text
        // from another child, or a cut one, cannot compare equal.
        request.stdin_text = std::string(100'000 + t * 1000 + i, static_cast<char>('a' + t));
        request.stdout_mode = ProcessOutput::Capture;
        request.timeout_s = 60;
        if (runner.run(request).stdout_text == *request.stdin_text) ++good[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(good[t], 4) << "thread " << t;
}

TEST_F(PosixProcessTest, DetachedChildLivesInANewSessionAndLeavesNoZombie) {
  test::TempDir dir;
  const auto report = dir / "report.json";
  ProcessRequest request;
  request.argv = {python, "-c",
                  "import json, os, sys\n"
                  "data = {'pid': os.getpid(), 'sid': os.getsid(0), 'ppid': os.getppid(),"
                  " 'cwd': os.getcwd(), 'arg': sys.argv[2]}\n"
                  "open(sys.argv[1] + '.tmp', 'w').write(json.dumps(data))\n"
                  "os.rename(sys.argv[1] + '.tmp', sys.argv[1])",
                  report.string(), "un argument"};
  request.stdout_mode = ProcessOutput::Capture;  // ignored: a detached child's output is discarded
  request.working_dir = dir.path();
  runner.start_detached(request);
  // The intermediate process has been collected already.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(report); }));
  Json data = Json::parse(test::read_text(report));
  // A session of its own, away from ours (and from our terminal, if any).
  EXPECT_NE(data["sid"].get<int>(), ::getsid(0));
  // The child's parent is no longer this program, so its end leaves nothing for us to collect.
  EXPECT_NE(data["ppid"].get<int>(), ::getpid());
  EXPECT_EQ(data["cwd"], std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(data["arg"], "un argument");
}

}  // namespace
}  // namespace quorix
