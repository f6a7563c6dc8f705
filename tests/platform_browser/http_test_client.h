#pragma once
// A plain HTTP client over a socket for the loopback host's tests: it sends exactly the bytes
// a test gives (so broken requests can be sent) and reads the raw answer.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/test_socket.h"

namespace quorix::test {

struct HttpAnswer {
  int status = 0;                              // 0: no answer at all
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const;
};

// Connects to 127.0.0.1:port, sends `raw`, reads one answer (to the end of its
// Content-Length, or until the server closes when it has none) and closes.
HttpAnswer exchange(int port, std::string_view raw, double timeout_s = 10.0);

// A request with Host 127.0.0.1:port and Content-Length when there is a body.
std::string request_text(int port, std::string_view method, std::string_view target,
                         const std::vector<std::string>& headers = {}, std::string_view body = {});

class TestSocket {
 public:
  explicit TestSocket(int port);  // connects; throws std::runtime_error
  ~TestSocket();
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;

  void send(std::string_view bytes);
  // What arrives within `timeout_s` (at most one read); "" at the end or on time-out.
  std::string receive(double timeout_s);
  // Reads until `marker` is in what was read, the end, or the time-out; false if not found.
  bool read_until(std::string_view marker, double timeout_s);
  // Takes the next whole answer out of what arrives: up to the end of its Content-Length, or
  // to the end of the stream without one. status 0 when none came whole within `timeout_s`.
  HttpAnswer read_answer(double timeout_s = 10.0);
  // True when the server closes the connection within `timeout_s` (bytes that come first
  // are kept in the buffer).
  bool wait_closed(double timeout_s);
  std::string& buffer() { return buffer_; }
  bool at_end() const { return at_end_; }
  void close();

 private:
  SocketHandle socket_ = NO_SOCKET;
  std::string buffer_;
  bool at_end_ = false;
};

// An event-stream client: connects, asks for the page's stream, reads the head.
class EventStreamClient {
 public:
  EventStreamClient(int port, const std::string& token, const std::string& page);
  int status() const { return status_; }
  const std::string& head() const { return head_; }
  // The data of the next event (lines joined by '\n'), skipping comments; nothing when the
  // stream ended or nothing came within `timeout_s`.
  std::optional<std::string> next_event(double timeout_s = 10.0);
  // True when the server ended the stream within `timeout_s`.
  bool wait_closed(double timeout_s = 10.0);
  TestSocket& socket() { return socket_; }

 private:
  TestSocket socket_;
  int status_ = 0;
  std::string head_;
};

}  // namespace quorix::test
