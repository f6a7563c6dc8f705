/*
 * Starts a private X server, session bus and GTK loop, and passes closures to the loop's thread.
 * The environment is set before the children and GTK start, because they take their settings from
 * it. Work from other threads enters a queue under a mutex, and an idle callback on the GTK thread
 * takes it out and runs it. Shutdown goes the other way: the loop ends and its thread is joined
 * before the bus is stopped, and the X server goes last, with the members.
 */
#include "tests/platform_desktop/desktop_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

namespace quorix::test {
namespace {

void set_env(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

}  // namespace

namespace {

// Built on first use, ended once every test has run: GTK cannot be started twice, so one
// session serves the whole program.
DesktopSession* the_session = nullptr;

// Ending here, and not in a static destructor, joins the GTK thread while the program is still
// fully running.
class SessionEnder : public ::testing::Environment {
 public:
  void TearDown() override { DesktopSession::end(); }
};

// Registration happens during static initialisation, ahead of the test run. GoogleTest owns the
// object and deletes it.
[[maybe_unused]] ::testing::Environment* const session_ender =
    ::testing::AddGlobalTestEnvironment(new SessionEnder);

}  // namespace

// There is no lock here, so the first call must not race with another. If the constructor throws,
// the pointer stays null.
DesktopSession& DesktopSession::get() {
  if (the_session == nullptr) the_session = new DesktopSession();
  return *the_session;
}

void DesktopSession::end() {
  delete the_session;
  the_session = nullptr;
}

DesktopSession::DesktopSession() {
  // Nothing of the user's desktop is read or written: private folders and bus.
  for (const char* dir : {"runtime", "config", "data", "cache"}) {
    std::filesystem::create_directories(dirs_ / dir);
  }
  // The runtime folder has to be accessible to its owner alone, whatever the umask gave.
  chmod((dirs_ / "runtime").c_str(), 0700);
  set_env("XDG_RUNTIME_DIR", (dirs_ / "runtime").string());
  set_env("XDG_CONFIG_HOME", (dirs_ / "config").string());
  set_env("XDG_DATA_HOME", (dirs_ / "data").string());
  set_env("XDG_CACHE_HOME", (dirs_ / "cache").string());
  set_env("NO_AT_BRIDGE", "1");
  set_env("GTK_A11Y", "none");
  set_env("GSETTINGS_BACKEND", "memory");
  set_env("GDK_BACKEND", "x11");
  // A scale inherited from the user's desktop would change sizes in pixels.
  unsetenv("GDK_SCALE");

  x_server_ = std::make_unique<XvfbServer>();
  set_env("DISPLAY", x_server_->display());
  start_bus();
  set_env("DBUS_SESSION_BUS_ADDRESS", bus_address_);

  std::promise<bool> started;
  std::future<bool> answer = started.get_future();
  // GTK is initialised on the thread that runs its loop, since its calls belong on one thread. The
  // promise holds the constructor until the outcome is known.
  ui_thread_ = std::thread([&started] {
    const bool ok = gtk_init_check(nullptr, nullptr);
    started.set_value(ok);
    if (ok) gtk_main();
  });
  if (!answer.get()) {
    // Destroying a std::thread that is still joinable would terminate the program, so it is joined
    // before the throw.
    ui_thread_.join();
    throw std::runtime_error("GTK cannot be started on " + x_server_->display());
  }
}

DesktopSession::~DesktopSession() {
  if (ui_thread_.joinable()) {
    // The quit request goes through the same queue, so closures posted earlier run first.
    run_on_ui([] { gtk_main_quit(); });
    ui_thread_.join();
  }
  // The check matters: kill() with the initial -1 would signal every process the user may signal.
  if (bus_pid_ > 0) {
    kill(bus_pid_, SIGTERM);
    waitpid(bus_pid_, nullptr, 0);
  }
}

// The daemon writes its address to a pipe, and reading that line also waits until the bus is ready
// to be named.
void DesktopSession::start_bus() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl() took effect, in which case no signal would come. The
    // signal is tied to the thread that forked, so that thread should live as long as the session.
    if (getppid() != parent) _exit(127);
    close(pipe_fds[0]);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    const std::string print = "--print-address=" + std::to_string(pipe_fds[1]);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", print.c_str(),
           static_cast<char*>(nullptr));
    // _exit() skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // With this copy of the write end open, the read below would never see the end of the pipe if
  // the daemon failed to start.
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("dbus-daemon cannot be started");
  }
  bus_pid_ = pid;
  std::string address;
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') address += c;
  close(pipe_fds[0]);
  if (address.empty()) throw std::runtime_error("dbus-daemon gave no address (is it installed?)");
  bus_address_ = address;
}

void DesktopSession::run_on_ui(std::function<void()> work) const {
  // The closures pass through a queue of ours under a std::mutex, so that the thread
  // sanitizer sees the hand-over (GLib's own locks are invisible to it).
  {
    std::lock_guard lock(ui_mutex_);
    ui_queue_.push_back(std::move(work));
  }
  // Each call adds one closure and one idle source, and each source takes one closure from the
  // front, so they run in the order queued.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* self = static_cast<const DesktopSession*>(data);
        std::function<void()> next;
        {
          std::lock_guard lock(self->ui_mutex_);
          if (self->ui_queue_.empty()) return G_SOURCE_REMOVE;
          next = std::move(self->ui_queue_.front());
          self->ui_queue_.pop_front();
        }
        // The lock is already released here, so the closure may itself call run_on_ui().
        next();
        return G_SOURCE_REMOVE;
      },
      const_cast<DesktopSession*>(this), nullptr);
}

// The promise is shared because the closure can still run after a time-out; whatever `work` refers
// to must live that long. Called on the GTK thread, this would wait out its 10 seconds, as the
// closure could not start.
bool DesktopSession::on_ui_and_wait(std::function<void()> work) const {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  run_on_ui([work = std::move(work), done] {
    work();
    done->set_value();
  });
  return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

}  // namespace quorix::test
