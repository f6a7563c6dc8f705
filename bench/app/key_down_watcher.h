#pragma once
// A second X client that watches the raw key presses of the whole server (XInput 2) on a
// thread of its own and stamps each one when it reads it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

typedef struct _XDisplay Display;  // Xlib's, without Xlib's macros

namespace quorix {

using SteadyTime = std::chrono::steady_clock::time_point;

class KeyDownWatcher {
 public:
  // Throws std::runtime_error when the display cannot be opened or lacks XInput 2.
  explicit KeyDownWatcher(const std::string& display);
  ~KeyDownWatcher();
  KeyDownWatcher(const KeyDownWatcher&) = delete;
  KeyDownWatcher& operator=(const KeyDownWatcher&) = delete;

  // The next key-down of `keycode` (presses of other keys before it are dropped), or nothing
  // after `timeout_s`.
  std::optional<SteadyTime> next_down(int keycode, double timeout_s);
  void clear();

 private:
  void run();

  Display* display_ = nullptr;
  int xi_opcode_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<int, SteadyTime>> seen_;  // under mutex_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorix
