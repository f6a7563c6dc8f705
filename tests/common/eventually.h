#pragma once
// Waiting in a test for something that must happen: the condition is polled until it holds or
// a generous deadline has passed. The deadline only keeps a broken build from hanging, it is
// never a measure: a loaded machine may take seconds for what an idle one does at once.
#include <chrono>
#include <thread>

namespace quorix::test {

inline constexpr double EVENTUALLY_S = 60.0;

// True as soon as `ready()` is; false when it still is not after `timeout_s`.
template <typename Ready>
bool eventually(Ready&& ready, double timeout_s = EVENTUALLY_S,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout_s));
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return ready();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace quorix::test
