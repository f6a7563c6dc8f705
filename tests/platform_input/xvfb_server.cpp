/*
 * Runs an Xvfb process for the lifetime of an object and starts helper programs against it. The
 * constructor tries display numbers in turn, launches a server and probes it until a connection
 * succeeds; only then are the process id and display name stored. Layout changes go through run(),
 * which waits for the helper to end, so they are complete on return. The destructor ends the
 * server and reaps it.
 */
#include "tests/platform_input/xvfb_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace quorix::test {
namespace {

// Starts a program with its output discarded. The child is ended with the test program, even
// when the test program crashes, so that no server outlives it.
pid_t spawn(const std::vector<std::string>& argv) {
  // execvp needs a null-terminated array of pointers. It is built before fork() so that the child
  // need not allocate, since another thread could have held the heap lock at the fork.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl() took effect, its death signal would never come. The changed
  // parent id reveals that case.
  if (getppid() != parent) _exit(127);
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
  execvp(args[0], args.data());
  // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied from
  // the parent.
  _exit(127);
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end; gives its exit status, or -1 when it cannot be started.
int run_to_exit(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv);
  // A program that execvp cannot find has still been forked, so it gives 127, not -1.
  return pid < 0 ? -1 : wait_exit(pid);
}

}  // namespace

XvfbServer::XvfbServer() {
  for (int number = 91; number <= 120; ++number) {
    if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
        std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
      continue;
    }
    const std::string display = ":" + std::to_string(number);
    pid_t pid =
        spawn({"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "640x480x24", "-noreset"});
    if (pid < 0) throw std::runtime_error("Xvfb cannot be started (is it installed?)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG makes this a check without waiting. A child found here is already reaped, so the
      // code after the loop must not signal its id again.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;  // display taken meanwhile, or another failure: next number
        break;
      }
      if (Display* probe = XOpenDisplay(display.c_str())) {
        XCloseDisplay(probe);
        pid_ = pid;
        display_ = display;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
      kill(pid, SIGKILL);
      wait_exit(pid);
    }
  }
  throw std::runtime_error("no free display number for Xvfb in :91..:120");
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    // SIGTERM lets the server remove its lock file and socket, which would otherwise make its
    // number look taken.
    kill(pid_, SIGTERM);
    wait_exit(pid_);
  }
}

int XvfbServer::run(const std::vector<std::string>& argv) const {
  std::vector<std::string> with_display = argv;
  // The display is passed as an argument, and the environment stays unchanged: {"setxkbmap", "us"}
  // becomes setxkbmap -display :91 us. argv must hold at least the program name, and the program
  // must accept -display.
  with_display.insert(with_display.begin() + 1, {"-display", display_});
  return run_to_exit(with_display);
}

void XvfbServer::set_layout(const std::string& layout) const {
  if (run({"setxkbmap", layout}) != 0) {
    throw std::runtime_error("setxkbmap " + layout + " failed on " + display_);
  }
}

}  // namespace quorix::test
