/*
 * Gives the tests the same TCP calls over Winsock, with SOCKET values carried in SocketHandle. The
 * two functions that make a socket from nothing, bind_loopback and connect_loopback, start Winsock
 * first; the others work on a handle that already exists and need no start of their own. A failed
 * start or a failed set-up of the bound socket throws, while connecting, accepting and moving
 * bytes report failure by return value.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <stdexcept>

#include "tests/common/test_socket.h"

namespace quorix::test {

namespace {

// Winsock is started once for the test program and stays up until it ends.
void start_winsock() {
  static std::once_flag once;
  // When the start throws, the flag stays unset and the next caller tries again.
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
  });
}

SOCKET as_socket(SocketHandle handle) {
  return static_cast<SOCKET>(handle);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

}  // namespace

SocketHandle bind_loopback(int& port, bool listen) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket");
  // No address reuse: on Windows it would let another program take the same port.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  // Port 0 leaves the choice to the system; getsockname below tells which port it was.
  sockaddr_in address = loopback(0);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    throw std::runtime_error("bind");
  }
  int length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  if (listen && ::listen(s, 64) != 0) {
    ::closesocket(s);
    throw std::runtime_error("listen");
  }
  return static_cast<SocketHandle>(s);
}

SocketHandle accept_within(SocketHandle listener, int timeout_ms) {
  WSAPOLLFD ready{as_socket(listener), POLLRDNORM, 0};
  if (WSAPoll(&ready, 1, timeout_ms) <= 0) return NO_SOCKET;
  const SOCKET s = ::accept(as_socket(listener), nullptr, nullptr);
  // INVALID_SOCKET belongs to an unsigned type, so it is turned into NO_SOCKET by name rather than
  // left to the cast.
  return s == INVALID_SOCKET ? NO_SOCKET : static_cast<SocketHandle>(s);
}

SocketHandle connect_loopback(int port) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return NO_SOCKET;
  sockaddr_in address = loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    return NO_SOCKET;
  }
  return static_cast<SocketHandle>(s);
}

bool send_all(SocketHandle socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // send counts in int, so a piece is capped at 1 << 20 = 1048576 bytes: 3 MiB take at least
    // three turns.
    const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int sent = ::send(as_socket(socket), bytes.data(), piece, 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

long receive_some(SocketHandle socket, char* data, std::size_t size) {
  // The length is capped like a sent piece; a larger buffer is filled in part, and the caller
  // reads again for the rest.
  const int got =
      ::recv(as_socket(socket), data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
  return got < 0 ? -1 : static_cast<long>(got);
}

bool readable_within(SocketHandle socket, int timeout_ms) {
  WSAPOLLFD ready{as_socket(socket), POLLRDNORM, 0};
  return WSAPoll(&ready, 1, timeout_ms) > 0;
}

void shutdown_sending(SocketHandle socket) {
  ::shutdown(as_socket(socket), SD_SEND);
}

void close_socket(SocketHandle socket) {
  if (socket != NO_SOCKET) ::closesocket(as_socket(socket));
}

}  // namespace quorix::test
