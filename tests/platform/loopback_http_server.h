#pragma once
// A small HTTP server on 127.0.0.1 (a port of the system's choice) for the HTTP client's tests.
// Each connection is served on its own thread by the test's handler, which writes raw bytes, so
// that a test can answer well, badly, slowly or not at all.
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "support/event.h"
#include "tests/common/test_socket.h"

namespace quorix::test {

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query
  HttpHeaders headers;
  std::string body;
};

class LoopbackConnection {
 public:
  LoopbackConnection(SocketHandle fd, const Event& stopping) : fd_(fd), stopping_(stopping) {}
  // Sends bytes; false when the client has gone.
  bool send(std::string_view bytes);
  // Waits until the server stops (or `max_s` passes): an answer that never comes.
  void hold(double max_s = 60.0) { stopping_.wait_for_s(max_s); }

 private:
  SocketHandle fd_ = NO_SOCKET;
  const Event& stopping_;
};

// A whole answer: status line, headers (Content-Length added unless `headers` has one, or
// `with_length` is false), blank line, body.
std::string http_answer(int status, const HttpHeaders& headers, std::string_view body,
                        bool with_length = true);

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(const ReceivedRequest&, LoopbackConnection&)>;
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<ReceivedRequest> requests() const;

 private:
  void accept_loop();
  void serve(SocketHandle fd);

  Handler handler_;
  SocketHandle listen_fd_ = NO_SOCKET;
  int port_ = 0;
  Event stopping_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::list<std::thread> workers_;
  std::vector<ReceivedRequest> requests_;
};

// A loopback port on which nothing listens.
int closed_loopback_port();

}  // namespace quorix::test
