#pragma once
// Waiting in a test for something that must happen: the condition is polled until it holds or
// a generous deadline has passed. The deadline only keeps a broken build from hanging, it is
// never a measure: a loaded machine may take seconds for what an idle one does at once.
#include <chrono>
#include <thread>
#include <utility>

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

// The same wait with its bound first, for the programs' tests whose conditions are long
// lambdas; polled every 20 ms, as a whole program answers no sooner.
template <typename Ready>
bool within_s(double bound_s, Ready&& ready) {
  return eventually(std::forward<Ready>(ready), bound_s, std::chrono::milliseconds(20));
}

}  // namespace quorix::test
