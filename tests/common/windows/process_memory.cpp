#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "tests/common/process_memory.h"

namespace quorix::test {

// The peak working set, Windows' counterpart of the peak resident size.
std::uint64_t peak_memory_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace quorix::test
