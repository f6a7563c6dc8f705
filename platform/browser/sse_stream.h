#pragma once
// One page's event stream: pushed scripts wait in a bounded queue and a writer thread of the
// stream's own sends them, so that a client that reads slowly (or not at all) only ever
// delays itself. A client whose queue overflows, or that takes no bytes for too long, is
// dropped: the page reconnects and loads afresh.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/browser/socket_io.h"

namespace quorix::browser {

struct SseLimits {
  std::size_t max_events = 4096;
  std::size_t max_bytes = 8 * 1024 * 1024;
  double ping_interval_s = 15.0;
  double send_timeout_s = 30.0;
};

// The bytes of one event carrying `script`: one "data:" line per line of the script.
std::string sse_event(std::string_view script);

class SseStream {
 public:
  // `preamble` (the answer's head) goes out before any event. Nothing is written before
  // start(): a stream is registered first, and takes pushes, so that a client that sees the
  // head knows its pushes will come.
  SseStream(std::shared_ptr<Connection> connection, SseLimits limits, std::string preamble = {});
  ~SseStream();
  SseStream(const SseStream&) = delete;
  SseStream& operator=(const SseStream&) = delete;

  // Starts writing what is queued (the preamble first). Once only; the serving thread's.
  void start();
  // Queues one event. False when the stream has ended (or ends now, its queue being full).
  bool push(std::string_view script);
  // Queues a last event; the stream ends once everything queued has been written.
  void finish(std::string_view last_script);
  // Ends the stream now, dropping what is queued, and closes the connection.
  void stop() noexcept;
  bool ended() const;

 private:
  void write_loop();
  void end_locked();

  const std::shared_ptr<Connection> connection_;
  const SseLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  bool finishing_ = false;
  bool ended_ = false;
  std::thread writer_;  // started by start(), once everything above exists
};

}  // namespace quorix::browser
