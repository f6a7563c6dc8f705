/*
 * Gives the tests plain blocking TCP over POSIX file descriptors, widened to SocketHandle and cast
 * back for the system calls. A server side starts with bind_loopback, whose reported port goes to
 * connect_loopback, and then takes the connection with accept_within. Failure to set up the bound
 * socket throws; the calls after it report failure by their return value.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/common/test_socket.h"

namespace quorix::test {

SocketHandle bind_loopback(int& port, bool listen) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, so the number is known only from getsockname after the
  // bind.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  if (listen && ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("listen");
  }
  return fd;
}

SocketHandle accept_within(SocketHandle listener, int timeout_ms) {
  pollfd ready{static_cast<int>(listener), POLLIN, 0};
  // Zero is a timeout and -1 an error: both end as NO_SOCKET.
  if (::poll(&ready, 1, timeout_ms) <= 0) return NO_SOCKET;
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? NO_SOCKET : fd;
}

SocketHandle connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return NO_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return NO_SOCKET;
  }
  return fd;
}

bool send_all(SocketHandle socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL a write to a closed peer would raise SIGPIPE, which ends the process by
    // default.
    const ssize_t sent = ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    // A send may take only part: 4 of 10 bytes sent leaves 6 for the next turn.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

long receive_some(SocketHandle socket, char* data, std::size_t size) {
  const ssize_t got = ::recv(static_cast<int>(socket), data, size, 0);
  return got < 0 ? -1 : static_cast<long>(got);
}

bool readable_within(SocketHandle socket, int timeout_ms) {
  pollfd ready{static_cast<int>(socket), POLLIN, 0};
  // poll also reports a hang-up or an error, so true does not promise bytes.
  return ::poll(&ready, 1, timeout_ms) > 0;
}

void shutdown_sending(SocketHandle socket) {
  ::shutdown(static_cast<int>(socket), SHUT_WR);
}

void close_socket(SocketHandle socket) {
  if (socket != NO_SOCKET) ::close(static_cast<int>(socket));
}

}  // namespace quorix::test
