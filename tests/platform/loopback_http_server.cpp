#include "tests/platform/loopback_http_server.h"

#include <cctype>
#include <stdexcept>

#include "tests/common/test_socket.h"

namespace quorix::test {

namespace {

std::string lower(std::string text) {
  // The cast matters: std::tolower is undefined for the negative values a plain char can hold.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool LoopbackConnection::send(std::string_view bytes) {
  return send_all(fd_, bytes);
}

std::string http_answer(int status, const HttpHeaders& headers, std::string_view body,
                        bool with_length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n";
  bool has_length = false;
  for (const auto& [name, value] : headers) {
    out += name + ": " + value + "\r\n";
    if (lower(name) == "content-length") has_length = true;
  }
  // A length given by the test stays even when it is wrong: "Content-Length: 10" with the body
  // "abc" is sent as it is, which looks like an answer cut short.
  if (with_length && !has_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = bind_loopback(port_, /*listen=*/true);
  // Started in the body because the thread uses mutex_ and workers_, which are declared after
  // acceptor_ and so are constructed later than it.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  // Wakes handlers waiting in hold(); otherwise joining their threads could last as long as their
  // wait.
  stopping_.set();
  acceptor_.join();
  std::list<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The threads are taken out under the lock but joined without it, as serve() needs the same
    // mutex to record its request. With the acceptor already joined, no thread can be added any
    // more.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  close_socket(listen_fd_);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::accept_loop() {
  while (!stop_) {
    // The wait is short so that stop_ is looked at again even when nobody connects.
    const SocketHandle fd = accept_within(listen_fd_, 20);
    if (fd == NO_SOCKET) continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(SocketHandle fd) {
  std::string data;
  char buffer[8192];
  ReceivedRequest request;
  std::size_t head_end = std::string::npos;
  // The head may come in several pieces, so all the data is searched after each one, which also
  // finds a blank line split between two. A client that leaves earlier is neither recorded nor
  // handed to the handler.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const long got = receive_some(fd, buffer, sizeof buffer);
    if (got <= 0) {
      close_socket(fd);
      return;
    }
    data.append(buffer, static_cast<size_t>(got));
  }
  std::string head = data.substr(0, head_end);
  std::string rest = data.substr(head_end + 4);
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  request.method = first.substr(0, first.find(' '));
  std::size_t target_start = first.find(' ') + 1;
  // "GET /f HTTP/1.1" gives the method "GET" and, from position 4 to the next space, the target
  // "/f".
  request.target = first.substr(target_start, first.find(' ', target_start) - target_start);
  std::size_t length = 0;
  std::size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
  while (position < head.size()) {
    std::size_t end = head.find("\r\n", position);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(position, end - position);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (lower(name) == "content-length") length = std::stoul(value);
      request.headers.emplace_back(name, value);
    }
    position = end + 2;
  }
  while (rest.size() < length) {
    const long got = receive_some(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    rest.append(buffer, static_cast<size_t>(got));
  }
  request.body = rest;
  {
    // Recorded before the handler runs, so a test that has received its answer already finds the
    // request in requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  LoopbackConnection connection(fd, stopping_);
  handler_(request, connection);
  shutdown_sending(fd);
  close_socket(fd);
}

int closed_loopback_port() {
  int port = 0;
  const SocketHandle fd = bind_loopback(port, /*listen=*/false);
  close_socket(fd);  // bound, never listening, then released: nothing answers there
  return port;
}

}  // namespace quorix::test
