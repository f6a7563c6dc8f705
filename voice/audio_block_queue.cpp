/*
 * Passes blocks between threads under one mutex: writers change the state with the lock held and
 * signal after releasing it, so a woken reader can take it at once.
 */
#include "voice/audio_block_queue.h"

#include <chrono>
#include <utility>

namespace quorix::voice {

void AudioBlockQueue::push(std::string block) {
  {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  cv_.notify_one();
}

std::optional<std::string> AudioBlockQueue::pop_for(double timeout_s) {
  std::unique_lock lock(mutex_);
  // A negative or NaN timeout becomes zero, which checks the queue without waiting.
  cv_.wait_for(lock, std::chrono::duration<double>(timeout_s > 0.0 ? timeout_s : 0.0),
               [this] { return !blocks_.empty() || interrupted_; });
  if (blocks_.empty()) return std::nullopt;
  std::string block = std::move(blocks_.front());
  blocks_.pop_front();
  return block;
}

void AudioBlockQueue::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  cv_.notify_all();
}

std::size_t AudioBlockQueue::size() const {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

}  // namespace quorix::voice
