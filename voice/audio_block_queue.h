#pragma once
// The unbounded first-in first-out queue of one listening run: written by the audio callback,
// read by the listen thread. Pushing never waits for the reader (only for the short lock that
// guards the list), so a slow dispatch delays recognition without dropping audio.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace quorix::voice {

class AudioBlockQueue {
 public:
  void push(std::string block);
  // The oldest block, waiting at most `timeout_s`; nothing when none came in time or when the
  // queue has been interrupted.
  std::optional<std::string> pop_for(double timeout_s);
  // Wakes the reader and makes every later wait return at once (blocks still queued are
  // given first).
  void interrupt();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> blocks_;
  bool interrupted_ = false;
};

}  // namespace quorix::voice
