#pragma once
// One private desktop for the whole test program: an X server, a D-Bus session bus, private
// XDG folders, and a GTK main loop on a thread of its own (GTK can be started only once per
// process, and it must outlive every test that uses it).
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_input/xvfb_server.h"

namespace quorix::test {

class DesktopSession {
 public:
  // The session, started on first use; throws std::runtime_error when it cannot be.
  static DesktopSession& get();
  // Ends the session (called once the tests have run).
  static void end();
  ~DesktopSession();

  const std::string& display() const { return x_server_->display(); }
  const XvfbServer& x_server() const { return *x_server_; }
  const std::string& bus_address() const { return bus_address_; }
  // Runs a closure on the GTK thread later; the dispatcher given to the tray.
  void run_on_ui(std::function<void()> work) const;
  // Runs a closure on the GTK thread and waits for it (10 s at most); false on time-out.
  bool on_ui_and_wait(std::function<void()> work) const;

 private:
  DesktopSession();
  void start_bus();

  TempDir dirs_;
  std::unique_ptr<XvfbServer> x_server_;
  pid_t bus_pid_ = -1;
  std::string bus_address_;
  std::thread ui_thread_;
  mutable std::mutex ui_mutex_;
  mutable std::deque<std::function<void()>> ui_queue_;
};

}  // namespace quorix::test
