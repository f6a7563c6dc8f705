/*
 * Turns scripts into server-sent events and writes them to one connection from a thread of its
 * own. push() and finish() only queue under the mutex; write_loop() takes events off in order and
 * sends them with the mutex released, so a slow peer never blocks a caller. Whichever way the
 * stream ends, it goes through end_locked(), which empties the queue and shuts the connection down
 * once.
 */
#include "platform/browser/sse_stream.h"

#include <algorithm>
#include <chrono>

namespace quorix::browser {

std::string sse_event(std::string_view script) {
  std::string event;
  // For a script of one line this is exact: six bytes of "data: " and two line feeds.
  event.reserve(script.size() + 8);
  while (true) {
    const std::size_t end = script.find_first_of("\r\n");
    event += "data: ";
    event.append(script.substr(0, end));
    event += '\n';
    if (end == std::string_view::npos) break;
    // A CR LF pair counts as one break, a lone CR or LF as one too: "a\r\nb" gives "data: a\ndata:
    // b\n\n".
    const std::size_t skip = script.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    script.remove_prefix(end + skip);
  }
  event += '\n';
  return event;
}

SseStream::SseStream(std::shared_ptr<Connection> connection, SseLimits limits, std::string preamble)
    : connection_(std::move(connection)), limits_(limits) {
  if (!preamble.empty()) queue_.push_back(std::move(preamble));
}

void SseStream::start() {
  if (!writer_.joinable()) writer_ = std::thread([this] { write_loop(); });
}

SseStream::~SseStream() {
  // Must come before the join: it wakes the writer from its wait or from a send in progress.
  stop();
  if (writer_.joinable()) writer_.join();
}

bool SseStream::push(std::string_view script) {
  std::string event = sse_event(script);
  std::lock_guard lock(mutex_);
  if (ended_ || finishing_) return false;
  // An event that lands exactly on max_bytes is still taken. The preamble counts as a queued entry
  // but not in queued_bytes_.
  if (queue_.size() >= limits_.max_events || queued_bytes_ + event.size() > limits_.max_bytes) {
    end_locked();
    return false;
  }
  queued_bytes_ += event.size();
  queue_.push_back(std::move(event));
  wake_.notify_one();
  return true;
}

void SseStream::finish(std::string_view last_script) {
  std::string event = sse_event(last_script);
  std::lock_guard lock(mutex_);
  if (ended_ || finishing_) return;
  // The closing event goes out even on a full queue: it is what tells the page to stop.
  queued_bytes_ += event.size();
  queue_.push_back(std::move(event));
  finishing_ = true;
  wake_.notify_one();
}

void SseStream::stop() noexcept {
  std::lock_guard lock(mutex_);
  end_locked();
}

bool SseStream::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void SseStream::end_locked() {
  if (!ended_) {
    ended_ = true;
    queue_.clear();
    queued_bytes_ = 0;
    connection_->shutdown();
  }
  wake_.notify_one();
}

void SseStream::write_loop() {
  const auto ping_interval = std::chrono::duration<double>(limits_.ping_interval_s);
  std::unique_lock lock(mutex_);
  while (!ended_) {
    if (queue_.empty()) {
      // Checked only once the queue is empty, so the closing event is written before the
      // connection is shut down.
      if (finishing_) {
        end_locked();
        break;
      }
      const bool woken =
          wake_.wait_for(lock, ping_interval, [&] { return ended_ || !queue_.empty(); });
      if (ended_) break;
      if (!woken) {
        lock.unlock();
        const bool sent = connection_->send_all(": ping\n\n", limits_.send_timeout_s);
        lock.lock();
        if (!sent) end_locked();
      }
      continue;
    }
    std::string event = std::move(queue_.front());
    queue_.pop_front();
    // Clamped because the preamble was never added to the count; a plain subtraction would wrap
    // below zero.
    queued_bytes_ -= std::min(queued_bytes_, event.size());
    lock.unlock();
    const bool sent = connection_->send_all(event, limits_.send_timeout_s);
    lock.lock();
    if (!sent) end_locked();
  }
}

}  // namespace quorix::browser
