// A program that installs the crash handler on the folder of its first argument, then fails as
// its second argument says: "thread" (an exception escaping a std::thread), "main" (escaping
// main), "noexception" (std::terminate called without one).
#include <stdexcept>
#include <string>
#include <thread>

#include "app/crash_handler.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  quorix::_install_crash_handler(argv[1]);
  std::string how = argv[2];
  if (how == "thread") {
    std::thread worker([] { throw std::runtime_error("échec du fil « test »"); });
    worker.join();
  } else if (how == "main") {
    throw std::logic_error("échec principal");
  } else if (how == "noexception") {
    std::terminate();
  }
  return 0;
}
