#pragma once
// The peak memory of the test process, from the system's own account.
#include <cstdint>

namespace quorix::test {

// Bytes; 0 when the system does not tell.
std::uint64_t peak_memory_bytes();

}  // namespace quorix::test
