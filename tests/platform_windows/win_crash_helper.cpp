// A small Windows program that crashes on purpose, with the crash handler installed as the
// program installs it; the crash box's text goes to standard output instead of a message box.
//   crash_helper FOLDER MODE    MODE: throw-main, throw-thread, access-main, access-thread
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/crash_handler.h"
#include "platform/windows/crash_filter.h"
#include "support/path_text.h"

namespace {

// Read at run time, so that the compiler cannot see the write below is through a null pointer.
volatile std::uintptr_t nowhere = 0;

void crash_by_access() {
  *reinterpret_cast<volatile int*>(nowhere) = 1;
}

void crash_by_throw() {
  throw std::runtime_error("échec voulu");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // The box text as it is: no line-end translation.
  _setmode(_fileno(stdout), _O_BINARY);
  // The program's arguments reach main in the ANSI code page: the tests use ASCII folders.
  quorix::_install_crash_handler(quorix::path_from_utf8(argv[1]),
                                 [](const std::string& title, const std::string& text) {
                                   const std::string shown = title + "\n" + text + "\n";
                                   std::fwrite(shown.data(), 1, shown.size(), stdout);
                                   std::fflush(stdout);
                                 });
  quorix::windows::install_unhandled_exception_filter(&quorix::report_crash_and_exit);
  const std::string mode = argv[2];
  if (mode == "throw-main") crash_by_throw();
  if (mode == "access-main") crash_by_access();
  if (mode == "throw-thread") std::thread(crash_by_throw).join();
  if (mode == "access-thread") std::thread(crash_by_access).join();
  return 3;
}
