#pragma once
// What the desktop host needs to run in a test program: a private X server, a private session
// bus and private XDG folders, and one long-lived thread that plays the program's main thread
// (GTK and WebKit stay on the thread that first used them, test after test).
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/gtk/gtk_host.h"
#include "support/event.h"
#include "tests/platform_input/xvfb_server.h"

namespace quorix::test {

class DesktopSession {
 public:
  // Starts the servers and sets the environment of the process; throws std::runtime_error.
  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  const std::string& display() const { return xvfb_.display(); }

 private:
  std::filesystem::path root_;
  XvfbServer xvfb_;
  pid_t dbus_pid_ = -1;  // ends with the process
};

// The thread that plays the main thread: runs the jobs given to it, one after the other.
// WebKit takes it for its main thread and cannot let it end (its thread-exit hooks wait for
// the loop that just stopped), so the thread is never ended: it stays parked until the
// process exits, as a program's main thread does.
class UiThread {
 public:
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  void post(std::function<void()> job);

 private:
  struct Jobs {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
  };
  std::shared_ptr<Jobs> jobs_ = std::make_shared<Jobs>();
};

// A host built, run and destroyed on the UI thread, as the program does on its main thread.
class HostRunner {
 public:
  HostRunner(UiThread& ui, const std::filesystem::path& gui_dir, BridgeHandler bridge);
  // Quits the host if it still runs, waits for its end and destroys it on the UI thread.
  ~HostRunner();
  HostRunner(const HostRunner&) = delete;
  HostRunner& operator=(const HostRunner&) = delete;

  GtkHost& host() { return *state_->host; }
  // Waits until run() has returned; false after `timeout_s`.
  bool wait_run_ended(double timeout_s) { return state_->run_ended.wait_for_s(timeout_s); }

 private:
  // Shared with the UI thread's job: an Event's set() may still be running when its waiter
  // goes on.
  struct State {
    std::unique_ptr<GtkHost> host;
    std::string construction_error;
    Event constructed;
    Event run_ended;
    Event release;
    Event destroyed;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorix::test
