#pragma once
// A private X server for the tests: Xvfb on the first free display number from :91, started
// and ended by the test program itself, so that the tests need no running desktop.
#include <sys/types.h>

#include <string>
#include <vector>

namespace quorix::test {

class XvfbServer {
 public:
  // Starts the server; throws std::runtime_error when none could be started.
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }
  // Runs a program to its end with DISPLAY set to this server; gives its exit status.
  int run(const std::vector<std::string>& argv) const;
  // Sets the keyboard layout ("us", "fr"); throws std::runtime_error when setxkbmap fails.
  void set_layout(const std::string& layout) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace quorix::test
