// The loopback host's sockets on Winsock 2. Every socket is non-blocking and every wait is a
// WSAPoll with a time-out; the wake signal is a UDP socket connected to itself, so that the
// host's loop waits on it and the listening socket in one call.
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h after winsock2.h, or it pulls in the old winsock.h.
#include <bcrypt.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "platform/browser/socket_io.h"
#include "platform/windows/basics/wide_text.h"

namespace quorix::browser {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Whether shutdown() from another thread wakes a WSAPoll already asleep on the socket is not
// documented, so the waits of a connection sleep at most this long before they look at the
// connection's own flag.
constexpr double WAIT_SLICE_S = 0.1;

// Winsock is started once for the process and left running: sockets of the host may be
// closed by its worker threads up to the very end, so no point is safe for WSACleanup.
void start_winsock() {
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) {
    throw std::runtime_error("Impossible de démarrer les sockets de Windows : " +
                             windows::error_text(static_cast<unsigned long>(result)));
  }
}

SOCKET as_socket(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

std::string socket_error_text() {
  return windows::error_text(static_cast<unsigned long>(WSAGetLastError()));
}

int to_ms(double timeout_s) {
  if (!(timeout_s > 0.0)) return 0;
  if (timeout_s > 86'400.0) return 86'400'000;
  return static_cast<int>(std::ceil(timeout_s * 1000.0));
}

double seconds_until(SteadyClock::time_point deadline) {
  return std::chrono::duration<double>(deadline - SteadyClock::now()).count();
}

SteadyClock::time_point deadline_after(double timeout_s) {
  const double bounded_s = std::clamp(timeout_s, 0.0, 86'400.0);
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                  std::chrono::duration<double>(bounded_s));
}

// A piece of a buffer one send or recv can take (they count in int).
int piece_size(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

bool make_non_blocking(SOCKET socket) {
  u_long yes = 1;
  return ::ioctlsocket(socket, FIONBIO, &yes) == 0;
}

// A socket the program's children never inherit.
UniqueSocket new_socket(int type, int protocol) {
  const SOCKET socket =
      ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return UniqueSocket(socket == INVALID_SOCKET ? NO_SOCKET : static_cast<SocketHandle>(socket));
}

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The events that came on `socket` within `timeout_ms` (0: none, or the wait failed).
short poll_one(SOCKET socket, short events, int timeout_ms) {
  WSAPOLLFD entry{};
  entry.fd = socket;
  entry.events = events;
  if (::WSAPoll(&entry, 1, timeout_ms) <= 0) return 0;
  return entry.revents;
}

// Waits for `events` until `deadline`, in slices, giving up as soon as `shut` is set: the
// events that came, 0 on time-out or once shut.
short wait_connection(SOCKET socket, short events, SteadyClock::time_point deadline,
                      const std::atomic<bool>& shut) {
  while (!shut) {
    const double left_s = seconds_until(deadline);
    if (left_s <= 0.0) return 0;
    const short revents = poll_one(socket, events, to_ms(std::min(left_s, WAIT_SLICE_S)));
    if (revents != 0) return revents;
  }
  return 0;
}

}  // namespace

void SocketTraits::close(SocketHandle socket) noexcept {
  ::closesocket(as_socket(socket));
}

UniqueSocket listen_loopback(int port, int& bound_port) {
  if (port < 0 || port > 65535) {
    throw std::runtime_error("Port invalide : " + std::to_string(port));
  }
  start_winsock();
  UniqueSocket listener = new_socket(SOCK_STREAM, IPPROTO_TCP);
  if (!listener.valid()) {
    throw std::runtime_error("Impossible de créer le serveur local : " + socket_error_text());
  }
  const SOCKET s = as_socket(listener.get());
  // On Windows, address reuse would let another program bind the same port and take our
  // connections; the exclusive use forbids that.
  const BOOL exclusive = TRUE;
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
    throw std::runtime_error("Impossible de réserver le port du serveur local : " +
                             socket_error_text());
  }
  sockaddr_in address = loopback_address(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 128) != 0) {
    throw std::runtime_error("Impossible d'écouter sur 127.0.0.1:" + std::to_string(port) + " : " +
                             socket_error_text());
  }
  // A connection gone between the wait and the accept must not hold the loop in accept().
  if (!make_non_blocking(s)) {
    throw std::runtime_error("Impossible de préparer le serveur local : " + socket_error_text());
  }
  int length = sizeof address;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("Port du serveur local inconnu : " + socket_error_text());
  }
  bound_port = ntohs(address.sin_port);
  return listener;
}

long Connection::receive(char* buffer, std::size_t size, double timeout_s) {
  const SOCKET s = as_socket(socket_.get());
  const auto deadline = deadline_after(timeout_s);
  while (true) {
    if (shut_) return 0;
    const int got = ::recv(s, buffer, piece_size(size), 0);
    if (got >= 0) return got;
    // A reset or any other failure ends the stream like a close does.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return 0;
    if (wait_connection(s, POLLRDNORM, deadline, shut_) == 0) return shut_ ? 0 : -1;
  }
}

bool Connection::send_all(std::string_view bytes, double timeout_s) {
  const SOCKET s = as_socket(socket_.get());
  while (!bytes.empty()) {
    if (shut_) return false;
    const int sent = ::send(s, bytes.data(), piece_size(bytes.size()), 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return false;
    // The time-out counts from the last progress, as a slow but moving reader is served.
    const short revents = wait_connection(s, POLLWRNORM, deadline_after(timeout_s), shut_);
    if (revents == 0 || (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  }
  return true;
}

void Connection::send_now(std::string_view bytes) {
  ::send(as_socket(socket_.get()), bytes.data(), piece_size(bytes.size()), 0);
}

void Connection::shutdown_send() noexcept {
  ::shutdown(as_socket(socket_.get()), SD_SEND);
}

void Connection::shutdown() noexcept {
  shut_ = true;
  ::shutdown(as_socket(socket_.get()), SD_BOTH);
}

WakeSignal::WakeSignal() {
  start_winsock();
  UniqueSocket socket = new_socket(SOCK_DGRAM, IPPROTO_UDP);
  if (!socket.valid()) {
    throw std::runtime_error("Impossible de créer le signal de réveil : " + socket_error_text());
  }
  const SOCKET s = as_socket(socket.get());
  // Connected to its own address, the socket takes datagrams from itself only: no other
  // program can wake the loop.
  sockaddr_in address = loopback_address(0);
  int length = sizeof address;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !make_non_blocking(s)) {
    throw std::runtime_error("Impossible de créer le signal de réveil : " + socket_error_text());
  }
  socket_ = std::move(socket);
}

void WakeSignal::signal() noexcept {
  // When the send fails for want of room, datagrams are already waiting: the loop wakes anyway.
  const char byte = 1;
  ::send(as_socket(socket_.get()), &byte, 1, 0);
}

void WakeSignal::drain() noexcept {
  char buffer[64];
  // Bounded, so that a socket that keeps failing cannot hold the loop here.
  for (int i = 0; i < 1024; ++i) {
    if (::recv(as_socket(socket_.get()), buffer, sizeof buffer, 0) < 0) return;
  }
}

UniqueSocket accept_connection(SocketHandle listener) {
  const SOCKET s = ::accept(as_socket(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return UniqueSocket();
  UniqueSocket socket(static_cast<SocketHandle>(s));
  // Answers and events are written whole; holding a small last segment back until the peer
  // acknowledges the previous one only adds a delayed-ACK wait to every round trip.
  const BOOL yes = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  // Accepted sockets take the listening socket's mode; said again, as every wait relies on it.
  if (!make_non_blocking(s)) return UniqueSocket();
  return socket;
}

int wait_readable(SocketHandle first, SocketHandle second, double timeout_s) {
  WSAPOLLFD entries[2]{};
  entries[0].fd = as_socket(first);
  entries[0].events = POLLRDNORM;
  entries[1].fd = as_socket(second);
  entries[1].events = POLLRDNORM;
  const ULONG count = first == second ? 1 : 2;
  if (::WSAPoll(entries, count, to_ms(timeout_s)) <= 0) return 0;
  int bits = 0;
  if (entries[0].revents != 0) bits |= first == second ? 3 : 1;
  if (count == 2 && entries[1].revents != 0) bits |= 2;
  return bits;
}

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count - filled, ULONG_MAX));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + filled), piece,
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      throw std::runtime_error("Source d'aléa du système indisponible : code " +
                               std::to_string(static_cast<unsigned long>(status)));
    }
    filled += piece;
  }
  return bytes;
}

}  // namespace quorix::browser
