/*
 * Speaks just enough HTTP over a plain socket for the tests to see what the server really sends.
 * Received bytes collect in the socket's buffer_; read_until waits for a marker there, read_answer
 * cuts one whole answer off its front, and EventStreamClient strips the response head and then
 * takes events one by one. Waiting is bounded by a deadline fixed at the start of a call, so many
 * small reads cannot stretch it.
 */
#include "tests/platform_browser/http_test_client.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "tests/common/test_socket.h"

namespace quorix::test {

namespace {

// Changes ASCII letters alone, which is enough for field names and does not depend on the locale.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::chrono::steady_clock::time_point deadline_after(double timeout_s) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(timeout_s));
}

// Turns negative once the deadline has passed; the callers treat zero and below as time up.
double seconds_left(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
}

// Status and fields of a head (without the blank line).
void parse_head(const std::string& head, int& status, std::map<std::string, std::string>* fields) {
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  // "HTTP/1.1 " takes 9 characters and the code 3 more, hence the 12. Any other first line leaves
  // status as the caller set it.
  if (first.rfind("HTTP/1.1 ", 0) == 0 && first.size() >= 12)
    status = std::stoi(first.substr(9, 3));
  // A null fields skips this loop, for a caller that wants the status alone. The last line has no
  // line break after it: find then gives npos, substr takes the rest, and the loop ends.
  while (fields && line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    (*fields)[lower(line.substr(0, colon))] = value;
  }
}

}  // namespace

// Names are stored in lower case, so name must be given that way. An absent field and an empty one
// both give an empty string.
std::string HttpAnswer::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

TestSocket::TestSocket(int port) : socket_(connect_loopback(port)) {
  if (socket_ == NO_SOCKET) throw std::runtime_error("connect");
}

TestSocket::~TestSocket() {
  close();
}

void TestSocket::close() {
  close_socket(socket_);
  socket_ = NO_SOCKET;
}

void TestSocket::send(std::string_view bytes) {
  // The server may refuse before reading everything: what it answered is what the test reads.
  send_all(socket_, bytes);
}

// New bytes are both returned and added to buffer_. An empty result can mean a timeout or the end
// of the stream; at_end_ tells them apart, and a read error counts as the end.
std::string TestSocket::receive(double timeout_s) {
  if (at_end_ || socket_ == NO_SOCKET) return {};
  // Rounding up matters for the loops that pass the time left: 0.0004 s becomes 1 ms, where
  // rounding down would give 0 and make them spin.
  if (!readable_within(socket_, static_cast<int>(std::ceil(timeout_s * 1000)))) return {};
  char chunk[65536];
  const long got = receive_some(socket_, chunk, sizeof chunk);
  if (got <= 0) {
    at_end_ = true;
    return {};
  }
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return std::string(chunk, static_cast<std::size_t>(got));
}

bool TestSocket::read_until(std::string_view marker, double timeout_s) {
  const auto deadline = deadline_after(timeout_s);
  // The buffer is searched before the time is checked, so a marker that has already arrived is
  // found even with no time left. The marker stays in the buffer.
  while (buffer_.find(marker) == std::string::npos) {
    const double left = seconds_left(deadline);
    if (left <= 0 || at_end_) return false;
    receive(left);
  }
  return true;
}

// Gives a default HttpAnswer when the head or the body does not arrive whole in time, and then
// leaves the received bytes in buffer_.
HttpAnswer TestSocket::read_answer(double timeout_s) {
  HttpAnswer answer;
  const auto deadline = deadline_after(timeout_s);
  if (!read_until("\r\n\r\n", timeout_s)) return answer;
  const std::size_t head_end = buffer_.find("\r\n\r\n");
  int status = 0;
  std::map<std::string, std::string> headers;
  parse_head(buffer_.substr(0, head_end), status, &headers);
  const std::size_t body_start = head_end + 4;
  const auto length = headers.find("content-length");
  std::size_t body_end = 0;
  if (length != headers.end()) {
    // With a head of 40 bytes the body starts at 44, and a length of 12 makes it end at 56; bytes
    // beyond that belong to a later answer.
    body_end = body_start + std::stoull(length->second);
    while (buffer_.size() < body_end && !at_end_ && seconds_left(deadline) > 0)
      receive(seconds_left(deadline));
    if (buffer_.size() < body_end) return answer;
  } else {
    while (!at_end_ && seconds_left(deadline) > 0) receive(seconds_left(deadline));
    // Without a length the body runs until the server closes, so a stream that is still open has
    // no complete answer yet.
    if (!at_end_) return answer;
    body_end = buffer_.size();
  }
  answer.status = status;
  answer.headers = std::move(headers);
  answer.body = buffer_.substr(body_start, body_end - body_start);
  // Removes this answer alone, so that the next one on a kept connection can be read from the
  // front.
  buffer_.erase(0, body_end);
  return answer;
}

bool TestSocket::wait_closed(double timeout_s) {
  const auto deadline = deadline_after(timeout_s);
  while (!at_end_) {
    const double left = seconds_left(deadline);
    if (left <= 0) return false;
    // Data that still arrives goes into buffer_ and does not end the wait.
    receive(left);
  }
  return true;
}

HttpAnswer exchange(int port, std::string_view raw, double timeout_s) {
  TestSocket socket(port);
  socket.send(raw);
  return socket.read_answer(timeout_s);
}

std::string request_text(int port, std::string_view method, std::string_view target,
                         const std::vector<std::string>& headers, std::string_view body) {
  std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  raw += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& header : headers) raw += header + "\r\n";
  bool framed = false;
  for (const auto& header : headers) {
    const std::string name = lower(header.substr(0, header.find(':')));
    // A test that supplies its own framing field, even a wrong one, gets it sent as written.
    // Otherwise a POST without a body still carries a length of 0.
    framed = framed || name == "content-length" || name == "transfer-encoding";
  }
  if (!framed && (!body.empty() || method == "POST"))
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n";
  raw.append(body);
  return raw;
}

EventStreamClient::EventStreamClient(int port, const std::string& token, const std::string& page)
    : socket_(port) {
  socket_.send(request_text(port, "GET", "/api/events?page=" + page,
                            {"X-Quorix-Token: " + token, "Accept: text/event-stream"}));
  if (socket_.read_until("\r\n\r\n", 10.0)) {
    const std::size_t end = socket_.buffer().find("\r\n\r\n");
    head_ = socket_.buffer().substr(0, end);
    // Events may have arrived together with the head; erasing just the head and its blank line
    // keeps them for next_event.
    socket_.buffer().erase(0, end + 4);
    parse_head(head_, status_, nullptr);
  }
}

std::optional<std::string> EventStreamClient::next_event(double timeout_s) {
  const auto deadline = deadline_after(timeout_s);
  while (true) {
    std::string& buffer = socket_.buffer();
    const std::size_t end = buffer.find("\n\n");
    // A blank line ends an event. The block "data: a\ndata: b" gives "a\nb": the line break goes
    // between data lines and not after the last.
    if (end != std::string::npos) {
      const std::string block = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      std::string data;
      bool any = false;
      std::size_t start = 0;
      while (start <= block.size()) {
        const std::size_t line_end = block.find('\n', start);
        const std::string line = block.substr(start, line_end - start);
        if (line.rfind("data: ", 0) == 0) {
          if (any) data += '\n';
          data += line.substr(6);
          any = true;
        }
        if (line_end == std::string::npos) break;
        start = line_end + 1;
      }
      if (any) return data;
      continue;  // a comment
    }
    const double left = seconds_left(deadline);
    // This check comes after the search, so events received before the server closed are still
    // returned.
    if (left <= 0 || socket_.at_end()) return std::nullopt;
    socket_.receive(left);
  }
}

bool EventStreamClient::wait_closed(double timeout_s) {
  return socket_.wait_closed(timeout_s);
}

}  // namespace quorix::test
