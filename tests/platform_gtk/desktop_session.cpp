/*
 * Builds the surroundings a GTK host needs in a test process and runs hosts on one lasting thread.
 * DesktopSession creates private folders, points the environment at them and at its X server, then
 * starts a session bus. UiThread runs queued jobs in order, and HostRunner posts one long job that
 * builds, runs and destroys a host. Events pace that job against the test's thread: constructed,
 * run ended, release, destroyed.
 */
#include "tests/platform_gtk/desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace quorix::test {
namespace {

// Starts dbus-daemon for a private session bus; its address is read from its first line.
pid_t start_session_bus(std::string& address) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
  // and the child sees the changed parent id and exits.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // The bus prints its address on descriptor 1, which is now the pipe.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
           "--print-address=1", nullptr);
    _exit(127);
  }
  // The parent must drop its write end, or the read below would never see end of file when the
  // daemon fails to start.
  close(fds[1]);
  std::string line;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  // An empty line covers both a failed fork and a failed exec, where the child exits and closes
  // the pipe without writing.
  if (pid < 0 || line.empty()) {
    if (pid > 0) kill(pid, SIGKILL);
    throw std::runtime_error("dbus-daemon cannot be started (is it installed?)");
  }
  address = line;
  return pid;
}

}  // namespace

DesktopSession::DesktopSession() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorix-gtk-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* name : {"runtime", "config", "cache", "data"}) {
    std::filesystem::create_directories(root_ / name);
  }
  chmod((root_ / "runtime").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  setenv("DISPLAY", xvfb_.display().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  // No accessibility bus, no GPU: a bare X server.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  std::string address;
  dbus_pid_ = start_session_bus(address);
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

DesktopSession::~DesktopSession() {
  // The bus is left to end with the process (it is killed when the process ends): GLib ends
  // a process whose session bus goes away while it runs.
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, error);
}

UiThread::UiThread() {
  // The detached thread holds its own share of the queue, so it stays valid after the UiThread
  // object is gone.
  std::thread([jobs = jobs_] {
    std::unique_lock lock(jobs->mutex);
    for (;;) {
      jobs->cv.wait(lock, [&] { return !jobs->queue.empty(); });
      std::function<void()> job = std::move(jobs->queue.front());
      jobs->queue.pop_front();
      // Unlocked while the job runs, so other threads, or the job itself, can post meanwhile.
      lock.unlock();
      job();
      // Destroys the job's captures now, outside the lock, rather than keeping them until the next
      // job.
      job = nullptr;
      lock.lock();
    }
  }).detach();
}

// The thread keeps its share of the queue and stays parked on it.
UiThread::~UiThread() = default;

void UiThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(jobs_->mutex);
    jobs_->queue.push_back(std::move(job));
  }
  jobs_->cv.notify_all();
}

HostRunner::HostRunner(UiThread& ui, const std::filesystem::path& gui_dir, BridgeHandler bridge) {
  ui.post([state = state_, gui_dir, bridge = std::move(bridge)] {
    try {
      state->host = std::make_unique<GtkHost>(gui_dir);
      state->host->set_bridge(bridge);
    } catch (const std::exception& e) {
      state->construction_error = e.what();
      // Set on failure as well, or the constructor would wait forever.
      state->constructed.set();
      state->destroyed.set();
      return;
    }
    state->constructed.set();
    state->host->run();
    state->run_ended.set();
    // Keeps the host object alive after run() has returned, so a test can still call it until the
    // runner is destroyed.
    state->release.wait();
    state->host.reset();
    state->destroyed.set();
  });
  state_->constructed.wait();
  if (!state_->construction_error.empty()) throw std::runtime_error(state_->construction_error);
}

HostRunner::~HostRunner() {
  if (state_->host) state_->host->quit();
  // Must come before the wait: the job destroys the host only once released.
  state_->release.set();
  state_->destroyed.wait();
}

}  // namespace quorix::test
