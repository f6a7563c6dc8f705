// The program itself under a private X server, as a player starts it from the launcher: the
// main window, what closing it does with and without a system tray to bring it back, and a
// second start on the same data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/process_posix.h"
#include "tests/app_native/x_client.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_input/xvfb_server.h"

namespace quorix::test {
namespace {

constexpr const char* TITLE = "Star Citizen — QUORIX";

std::string asan_options_without_leaks() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options ? options : "") + ":detect_leaks=0";
}

// The program on the test's display, its output kept, its end awaited on a thread of its own.
class RunningProgram {
 public:
  RunningProgram(PosixProcessRunner& runner, const ProcessRequest& request)
      : child_(runner.start(request)) {
    waiter_ = std::thread([this] {
      try {
        result_ = child_->wait();
      } catch (const std::exception&) {
        result_.exit_code = -1000;
      }
      std::lock_guard lock(mutex_);
      ended_ = true;
    });
  }
  ~RunningProgram() {
    child_->kill();
    waiter_.join();
  }
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  int exit_code() {
    std::lock_guard lock(mutex_);
    return result_.exit_code;
  }
  // What it wrote, once it has ended.
  std::string output() {
    std::lock_guard lock(mutex_);
    return result_.stdout_text + result_.stderr_text;
  }
  void terminate() { child_->terminate(); }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::thread waiter_;
  std::mutex mutex_;
  bool ended_ = false;    // under mutex_
  ProcessResult result_;  // written by the waiter before ended_
};

class ProgramWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = std::make_unique<XvfbServer>(); }
  static void TearDownTestSuite() { xvfb_.reset(); }

  ProcessRequest program_request() const {
    ProcessRequest request;
    request.argv = {QUORIX_PROGRAM};
    request.environment = {
        {"DISPLAY", xvfb_->display()},
        {"WAYLAND_DISPLAY", ""},
        {"QUORIX_UI", ""},
        {"QUORIX_BASE_DIR", dir_.path().string()},
        {"HOME", (dir_ / "home").string()},
        {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
        // No session bus: no StatusNotifier host can show an icon.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
        {"NO_AT_BRIDGE", "1"},
        // The toolkit's modules, loaded and unloaded by the program, leave
        // allocations no report can name; memory errors are still caught.
        {"ASAN_OPTIONS", asan_options_without_leaks()},
        // The libraries the whole program uses, as the browser tests run it.
        {"TSAN_OPTIONS", "halt_on_error=1:second_deadlock_stack=1:suppressions=" +
                             std::string(QUORIX_SOURCE_DIR) + "/tests/gui/tsan.supp"}};
    request.stdout_mode = ProcessOutput::Capture;
    request.stderr_mode = ProcessOutput::Capture;
    return request;
  }
  std::optional<unsigned long> main_window(XClient& x) {
    std::optional<unsigned long> window;
    within_s(60, [&] {
      window = x.find_window(TITLE);
      return window && x.is_viewable(*window);
    });
    return window;
  }

  static inline std::unique_ptr<XvfbServer> xvfb_;
  TempDir dir_;
  PosixProcessRunner runner_;
};

// Without anything to show a tray icon, closing the window ends the program: nothing keeps
// pressing keys out of the player's reach.
TEST_F(ProgramWindowTest, WithoutATrayClosingTheWindowEndsTheProgram) {
  XClient x(xvfb_->display());
  RunningProgram program(runner_, program_request());
  const std::optional<unsigned long> window = main_window(x);
  ASSERT_TRUE(window) << "no main window";  // the output is there once the program has ended
  x.ask_to_close(*window);
  EXPECT_TRUE(within_s(60, [&] { return program.ended(); }));
  EXPECT_EQ(program.exit_code(), 0) << program.output();
}

// With a system tray, closing only hides the window; a second start on the same data folder
// brings it back and leaves at once.
TEST_F(ProgramWindowTest, ASecondStartBringsTheHiddenWindowBackAndEnds) {
  XClient x(xvfb_->display());
  x.become_system_tray();
  RunningProgram program(runner_, program_request());
  const std::optional<unsigned long> window = main_window(x);
  ASSERT_TRUE(window) << "no main window";
  // The tray icon starts once the check has passed: its dock request reaches the tray.
  ASSERT_TRUE(within_s(60, [&] { return x.dock_requested(); })) << "no tray icon";
  x.ask_to_close(*window);
  ASSERT_TRUE(within_s(60, [&] { return !x.is_viewable(*window) || program.ended(); }));
  ASSERT_FALSE(program.ended()) << "closed instead of hidden";

  ProcessRequest again = program_request();
  again.timeout_s = 60.0;
  const ProcessResult second = runner_.run(again);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_NE(second.stdout_text.find("QUORIX est déjà lancé pour ce dossier de données"),
            std::string::npos)
      << second.stdout_text;
  EXPECT_TRUE(within_s(60, [&] { return x.is_viewable(*window) || program.ended(); }));
  EXPECT_TRUE(x.is_viewable(*window));
  ASSERT_FALSE(program.ended()) << "exit " << program.exit_code() << ": " << program.output();
  program.terminate();
  EXPECT_TRUE(within_s(60, [&] { return program.ended(); }));
}

// A start that fails before the panel (here the profiles' folder is a file, so the first
// profile cannot be written): the player sees the error box, the crash report has its entry.
TEST_F(ProgramWindowTest, AFailedStartShowsTheErrorBoxAndWritesTheCrashReport) {
  write_text(dir_ / "profiles", "pas un dossier");
  XClient x(xvfb_->display());
  RunningProgram program(runner_, program_request());
  std::optional<unsigned long> box;
  ASSERT_TRUE(within_s(60, [&] {
    box = x.find_window("QUORIX — Erreur");
    return (box && x.is_viewable(*box)) || program.ended();
  }));
  ASSERT_TRUE(box) << program.output();
  x.ask_to_close(*box);
  ASSERT_TRUE(within_s(60, [&] { return program.ended(); }));
  EXPECT_EQ(program.exit_code(), 70) << program.output();
  const std::string report = read_text(dir_ / "crash_log.txt");
  EXPECT_NE(report.find("Lieu : thread principal (démarrage)"), std::string::npos) << report;
  EXPECT_NE(report.find("profiles"), std::string::npos) << report;
  EXPECT_NE(program.output().find("L'application a rencontré une erreur et va se fermer."),
            std::string::npos);
}

}  // namespace
}  // namespace quorix::test
