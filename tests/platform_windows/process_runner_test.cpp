// The Windows process runner with real children (tests/platform_windows/child_helper.cpp): the
// command line as the child's C runtime reads it back, a tree ended by its job, time-outs,
// pipes, the environment and the working folder, wide paths.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/windows/basics/wide_text.h"
#include "platform/windows/command_line.h"
#include "platform/windows/windows_process_runner.h"
#include "support/event.h"
#include "support/json.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;

// The full path of the helper program, defined by the build. It is a complete path, so starting it
// does not depend on PATH.
const std::string HELPER = QUORIX_CHILD_HELPER;

// A request that runs the helper with the given mode and arguments and captures its standard
// output. The limit of two minutes turns a child that hangs into a failed test; tests change the
// fields they are about.
ProcessRequest helper(std::vector<std::string> args) {
  ProcessRequest request;
  request.argv = {HELPER};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.stdout_mode = ProcessOutput::Capture;
  request.timeout_s = 120.0;
  return request;
}

// Argument vectors that every quoting rule must survive.
const std::vector<std::vector<std::string>> ARGUMENT_TABLE = {
    {"simple", "deux mots", ""},
    {"\"guillemets\"", "a\"b", "\"", "\"\""},
    {"fin\\", "fin\\\\", "a\\b", "a\\\\b", "\\\"", "a\\\\\\\"b", "\\\\server\\share\\"},
    {"C:\\Program Files\\Ollama\\ollama.exe", "C:\\dossier avec espace\\"},
    {"tab\there", "ligne\nsuivante", "  espaces  "},
    {"Hélène", "modèle « vocal »", "日本語", "emoji \xF0\x9F\x9A\x80"},
    {"--model=llama3.2", "-x", "%PATH%", "^&|<>", "$HOME", "'apostrophe'"},
};

// Backslashes are special only before a quote. In a\\"b the two are doubled and one more escapes
// the quote, which makes five. An argument that needs quotes has its final backslashes doubled, or
// the last would escape the closing quote; "fin\" needs none and stays as it is. An empty argument
// must be quoted, or it would vanish from the line.
TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"deux mots", L"\"deux mots\""},
      {L"a\"b", L"\"a\\\"b\""},
      {L"fin\\", L"fin\\"},
      {L"avec espace\\", L"\"avec espace\\\\\""},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
      {L"a\\b c", L"\"a\\b c\""},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(windows::quote_argument(argument), quoted) << windows::to_utf8(argument);
  }
}

// The shell's own parser (the C runtime's rules) gives back each vector.
TEST(CommandLine, TheSystemsParserReadsBackEveryVector) {
  for (const auto& args : ARGUMENT_TABLE) {
    // The program's name comes first because the parser reads that position by simpler rules, in
    // which a backslash never escapes a quote. The arguments under test must therefore start at
    // the second place.
    std::vector<std::wstring> argv = {L"C:\\Program Files\\app.exe"};
    for (const auto& arg : args) argv.push_back(windows::to_wide(arg));
    const std::wstring line = windows::command_line(argv);
    int count = 0;
    LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    std::vector<std::wstring> back(parsed, parsed + count);
    LocalFree(parsed);
    EXPECT_EQ(back, argv) << windows::to_utf8(line);
  }
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  WindowsProcessRunner runner;
};

// The strongest check: a real child, built with the same runtime as the program's children are,
// prints what it received.
TEST_F(ProcessRunnerTest, AChildReceivesExactlyItsArgumentVector) {
  for (const auto& args : ARGUMENT_TABLE) {
    // The mode comes first and the helper leaves it out of what it prints, so the output is
    // compared with args alone. JSON keeps empty arguments and line breaks distinct, which plain
    // lines would not.
    std::vector<std::string> all = {"args"};
    all.insert(all.end(), args.begin(), args.end());
    const ProcessResult result = runner.run(helper(all));
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(Json::parse(result.stdout_text), Json(args)) << result.stdout_text;
  }
}

// The grandchild's process, opened before it can end; its end is awaited generously.
bool process_ends_within(DWORD pid, double seconds) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // Windows gives this error for an id that belongs to no process. Another error, such as a
  // refused access, says nothing about the end, so it counts as a failure.
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // already gone
  const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(seconds * 1000));
  CloseHandle(process);
  return waited == WAIT_OBJECT_0;
}

// Starts "tree" and gives the grandchild's id once the child printed it.
struct Tree {
  // Shared by two threads: the waiter blocks in wait() while the test calls running() or kill().
  std::unique_ptr<ChildProcess> child;
  std::thread waiter;
  // At most one of result and error is set, by the waiter's thread and without the mutex. They may
  // be read only after waiter has been joined.
  std::optional<ProcessResult> result;
  std::optional<ProcessErrorKind> error;
  // Guards output, which the runner's callback extends while grandchild() may be reading it.
  std::mutex mutex;
  std::string output;
  Event printed;

  Tree(ProcessRunner& runner, std::optional<double> timeout_s) {
    ProcessRequest request = helper({"tree"});
    // Replaces the helper's two minutes; nullopt means that only kill() ends the tree.
    request.timeout_s = timeout_s;
    // The bytes may arrive in pieces, so the id counts as complete only once its newline has come:
    // "12" could be the start of "1234".
    request.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mutex);
      output += bytes;
      if (output.find('\n') != std::string::npos) printed.set();
    };
    child = runner.start(request);
    waiter = std::thread([this] {
      // An exception that left the thread's function would end the whole test program, so the
      // error is kept for the test to examine.
      try {
        result = child->wait();
      } catch (const ProcessError& e) {
        error = e.kind();
      }
      // Also set when the child ends without printing, so that grandchild() does not wait its full
      // minute for an id that will not come.
      printed.set();
    });
  }
  // Destroying a thread that is still joinable ends the program. Tests that joined it already are
  // let through by the check.
  ~Tree() {
    if (waiter.joinable()) waiter.join();
  }
  DWORD grandchild() {
    EXPECT_TRUE(printed.wait_for_s(60.0));
    std::lock_guard lock(mutex);
    // stoul stops at the newline, so "1234\n" gives 1234. No output gives 0, which the tests take
    // as "no grandchild known".
    return static_cast<DWORD>(std::stoul(output.empty() ? "0" : output));
  }
};

TEST_F(ProcessRunnerTest, KillEndsTheWholeTreeThroughItsJob) {
  Tree tree(runner, std::nullopt);
  const DWORD grandchild = tree.grandchild();
  ASSERT_NE(grandchild, 0u);
  EXPECT_TRUE(tree.child->running());
  tree.child->kill();
  // The join comes before the result is read: it makes the waiter's writes visible to this thread.
  tree.waiter.join();
  ASSERT_TRUE(tree.result.has_value());
  EXPECT_TRUE(tree.result->killed);
  EXPECT_EQ(tree.result->exit_code, 1);
  EXPECT_FALSE(tree.child->running());
  EXPECT_TRUE(process_ends_within(grandchild, 30.0));
}

TEST_F(ProcessRunnerTest, ATimeOutEndsTheTreeAndSaysSo) {
  const auto start = std::chrono::steady_clock::now();
  Tree tree(runner, 1.0);
  const DWORD grandchild = tree.grandchild();
  tree.waiter.join();
  EXPECT_EQ(tree.error, ProcessErrorKind::TimedOut);
  // About the limit itself: the child would sleep for five minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(100));
  // The limit may strike before the id is printed, and then there is no process to look for.
  if (grandchild != 0) {
    EXPECT_TRUE(process_ends_within(grandchild, 30.0));
  }
}

TEST_F(ProcessRunnerTest, DroppingTheHandleEndsTheTree) {
  DWORD grandchild = 0;
  {
    ProcessRequest request = helper({"tree"});
    // The callback holds references to these three, so they are declared before the child and
    // destroyed after it.
    std::string output;
    Event printed;
    std::mutex mutex;
    request.on_stdout = [&](std::string_view bytes) {
      std::lock_guard lock(mutex);
      output += bytes;
      if (output.find('\n') != std::string::npos) printed.set();
    };
    auto child = runner.start(request);
    std::thread waiter([&] {
      try {
        child->wait();
      } catch (const ProcessError&) {
      }
    });
    ASSERT_TRUE(printed.wait_for_s(60.0));
    {
      std::lock_guard lock(mutex);
      grandchild = static_cast<DWORD>(std::stoul(output));
    }
    child->kill();
    waiter.join();
  }
  EXPECT_TRUE(process_ends_within(grandchild, 30.0));
}

TEST_F(ProcessRunnerTest, PipesCarryLargeInputAndBothOutputStreams) {
  // Three megabytes exceed what a pipe holds, and the helper echoes while it reads. A runner that
  // wrote all the input before reading any output would block for good, with the child blocked on
  // its side too.
  std::string input(3 << 20, '\0');
  // The pattern repeats every 251 bytes, a prime, so it does not line up with buffers sized in
  // powers of two: a lost or swapped block changes the content even when the size is right.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 31 % 251);
  ProcessRequest echo = helper({"echo"});
  echo.stdin_text = input;
  const ProcessResult echoed = runner.run(echo);
  EXPECT_EQ(echoed.stdout_text.size(), input.size());
  // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of bytes.
  EXPECT_TRUE(echoed.stdout_text == input);

  ProcessRequest streams = helper({"streams"});
  streams.stderr_mode = ProcessOutput::Capture;
  const ProcessResult apart = runner.run(streams);
  EXPECT_EQ(apart.stdout_text, "out");
  EXPECT_EQ(apart.stderr_text, "err");
  streams.stderr_mode = ProcessOutput::MergeIntoStdout;
  const ProcessResult merged = runner.run(streams);
  // The order is certain because the helper flushes "out" before it writes "err" and both go into
  // one pipe.
  EXPECT_EQ(merged.stdout_text, "outerr");
  streams.stdout_mode = ProcessOutput::Discard;
  streams.stderr_mode = ProcessOutput::Discard;
  EXPECT_EQ(runner.run(streams).stdout_text, "");

  EXPECT_EQ(runner.run(helper({"exit", "7"})).exit_code, 7);

  ProcessRequest small = helper({"echo"});
  small.stdin_text = std::string(100, 'x');
  // Of the 100 bytes sent back, the first 10 are kept and the flag reports the cut; the run itself
  // still ends without an error.
  small.max_capture_bytes = 10;
  const ProcessResult cut = runner.run(small);
  EXPECT_EQ(cut.stdout_text, std::string(10, 'x'));
  EXPECT_TRUE(cut.output_truncated);
}

TEST_F(ProcessRunnerTest, EnvironmentWorkingFolderAndWidePaths) {
  test::TempDir dir;
  const fs::path folder = dir / "Hélène" / "modèle";
  fs::create_directories(folder);
  // A copy of the helper under a name with accents, started from there.
  const fs::path copy = folder / path_from_utf8("aidé.exe");
  fs::copy_file(path_from_utf8(HELPER), copy);

  ProcessRequest where = helper({"cwd"});
  where.argv[0] = path_to_utf8(copy);
  where.working_dir = folder;
  // Asks whether both name the same folder, since the system may spell the path differently from
  // the test.
  EXPECT_EQ(fs::equivalent(path_from_utf8(runner.run(where).stdout_text), folder), true);

  ProcessRequest variable = helper({"env", "QUORIX_TEST_VAR"});
  variable.environment = {{"QUORIX_TEST_VAR", "valeur « é »"}};
  EXPECT_EQ(runner.run(variable).stdout_text, "valeur « é »");
  // Names are the same whatever their letter case: the request's value replaces the program's.
  SetEnvironmentVariableW(L"QUORIX_CASE_VAR", L"ancien");
  // The child looks up the upper-case name while the request sets the lower-case one. "nouveau"
  // comes back only if the inherited entry was replaced, not kept beside the new one.
  ProcessRequest replaced = helper({"env", "QUORIX_CASE_VAR"});
  replaced.environment = {{"quorix_case_var", "nouveau"}};
  EXPECT_EQ(runner.run(replaced).stdout_text, "nouveau");
  // A null value deletes the variable, so that children started by later tests do not inherit it.
  SetEnvironmentVariableW(L"QUORIX_CASE_VAR", nullptr);

  ProcessRequest missing_dir = helper({"cwd"});
  missing_dir.working_dir = dir / "absent";
  try {
    runner.run(missing_dir);
    ADD_FAILURE() << "started";
  } catch (const ProcessError& error) {
    EXPECT_EQ(error.kind(), ProcessErrorKind::CannotStart);
  }
}

TEST_F(ProcessRunnerTest, ProgramsAreFoundOnThePathOnlyAndCommandFilesAreRefused) {
  test::TempDir dir;
  const struct {
    std::string program;
    ProcessErrorKind kind;
  } refused[] = {
      {"quorix-no-such-program", ProcessErrorKind::NotFound},
      {path_to_utf8(dir / "absent.exe"), ProcessErrorKind::NotFound},
      {path_to_utf8(dir / "script.bat"), ProcessErrorKind::CannotStart},
      {path_to_utf8(dir / "script.cmd"), ProcessErrorKind::CannotStart},
  };
  // The command files really exist, so CannotStart is a refusal of their kind and not a failed
  // search.
  test::write_text(dir / "script.bat", "@echo off\r\n");
  test::write_text(dir / "script.cmd", "@echo off\r\n");
  for (const auto& c : refused) {
    SCOPED_TRACE(c.program);
    ProcessRequest request;
    request.argv = {c.program};
    try {
      runner.run(request);
      ADD_FAILURE() << "started";
    } catch (const ProcessError& error) {
      EXPECT_EQ(error.kind(), c.kind) << error.what();
    }
  }

  // A bare name is looked up on PATH with its extension added, and never in the working
  // folder.
  const auto cmd = runner.which("cmd");
  ASSERT_TRUE(cmd.has_value());
  EXPECT_EQ(path_to_utf8(cmd->filename()).size(), 7u);  // cmd.exe, in any letter case
  fs::copy_file(path_from_utf8(HELPER), dir / "quorix-local-helper.exe");
  const fs::path before = fs::current_path();
  // The program is now in the current folder under the very name searched for, extension aside.
  // The earlier folder is restored before the temporary one goes, since Windows does not delete a
  // folder that a process has as its current one.
  fs::current_path(dir.path());
  EXPECT_FALSE(runner.which("quorix-local-helper").has_value());
  fs::current_path(before);
}

TEST_F(ProcessRunnerTest, HiddenChildrenHaveNoConsoleWindow) {
  ProcessRequest request = helper({"console"});
  request.hidden = true;
  EXPECT_EQ(runner.run(request).stdout_text, "none");
}

TEST_F(ProcessRunnerTest, DetachedChildrenStartOnTheirOwn) {
  // The helper takes seconds with a fraction, so it sleeps 200 milliseconds and soon ends by
  // itself, which matters because nothing here waits for it.
  ProcessRequest request = helper({"sleep", "0.2"});
  EXPECT_NO_THROW(runner.start_detached(request));
  ProcessRequest missing;
  missing.argv = {"quorix-no-such-program"};
  // Detached or not, a program that cannot be found is reported at once by an exception.
  EXPECT_THROW(runner.start_detached(missing), ProcessError);
}

}  // namespace
}  // namespace quorix
