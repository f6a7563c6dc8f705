#include <fstream>
#include <string>

#include "tests/common/process_memory.h"

namespace quorix::test {

// The peak resident size ("high water mark") of /proc/self/status.
std::uint64_t peak_memory_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace quorix::test
