/*
 * Carries byte streams over local TCP sockets: a listener bound to the loopback address hands out
 * accepted sockets, and Connection reads and writes under limits given in seconds. Limited waits
 * go through poll() and start again with the full limit after a signal interrupts them. WakeSignal
 * keeps an eventfd in the same handle type, so wait_readable can watch it beside a socket.
 */
#include "platform/browser/socket_io.h"
#include "platform/linux/wake_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quorix::browser {

namespace {

// Rounds up, so 0.0004 s becomes 1 ms instead of a poll() that returns at once. Zero, negative and
// NaN give 0, because a negative result would make poll() wait forever. The one-day cap keeps the
// product within int.
int to_ms(double timeout_s) {
  if (!(timeout_s > 0.0)) return 0;
  if (timeout_s > 86'400.0) return 86'400'000;
  return static_cast<int>(std::ceil(timeout_s * 1000.0));
}

std::string error_text(int error) {
  return std::strerror(error);
}

int as_fd(SocketHandle socket) {
  return static_cast<int>(socket);
}

}  // namespace

void SocketTraits::close(SocketHandle socket) noexcept {
  ::close(as_fd(socket));
}

// Port 0 lets the kernel pick a free port, which getsockname() then reads back. bound_port is
// written only on success, and a throw closes the socket through fd.
UniqueSocket listen_loopback(int port, int& bound_port) {
  if (port < 0 || port > 65535) {
    throw std::runtime_error("Port invalide : " + std::to_string(port));
  }
  const int created = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  UniqueSocket fd(created < 0 ? NO_SOCKET : created);
  if (!fd.valid()) {
    throw std::runtime_error("Impossible de créer le serveur local : " + error_text(errno));
  }
  // Lets the port be bound again while connections of an earlier listener are still in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(as_fd(fd.get()), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(as_fd(fd.get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(as_fd(fd.get()), 128) != 0) {
    throw std::runtime_error("Impossible d'écouter sur 127.0.0.1:" + std::to_string(port) + " : " +
                             error_text(errno));
  }
  socklen_t length = sizeof address;
  if (::getsockname(as_fd(fd.get()), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("Port du serveur local inconnu : " + error_text(errno));
  }
  bound_port = ntohs(address.sin_port);
  return fd;
}

// Returns -1 when nothing came in time or the wait failed, and 0 when the stream has ended.
long Connection::receive(char* buffer, std::size_t size, double timeout_s) {
  pollfd entry{as_fd(socket_.get()), POLLIN, 0};
  while (true) {
    const int ready = ::poll(&entry, 1, to_ms(timeout_s));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    break;
  }
  while (true) {
    const ssize_t got = ::recv(as_fd(socket_.get()), buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // A reset or any other failure ends the stream like a close does.
    return got < 0 ? 0 : static_cast<long>(got);
  }
}

// MSG_DONTWAIT leaves the waiting to poll(), so the limit applies to each wait for buffer room,
// not to the whole message. MSG_NOSIGNAL turns a write to a closed peer into an error instead of
// SIGPIPE. After false, some bytes may already be sent.
bool Connection::send_all(std::string_view bytes, double timeout_s) {
  while (!bytes.empty()) {
    const ssize_t sent =
        ::send(as_fd(socket_.get()), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd entry{as_fd(socket_.get()), POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&entry, 1, to_ms(timeout_s));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  }
  return true;
}

void Connection::send_now(std::string_view bytes) {
  [[maybe_unused]] const ssize_t ignored =
      ::send(as_fd(socket_.get()), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Connection::shutdown_send() noexcept {
  ::shutdown(as_fd(socket_.get()), SHUT_WR);
}

// Wakes a thread blocked on this socket but leaves the descriptor open, so its number cannot be
// reused under that thread.
void Connection::shutdown() noexcept {
  shut_ = true;
  ::shutdown(as_fd(socket_.get()), SHUT_RDWR);
}

WakeSignal::WakeSignal() {
  UniqueFd fd = make_wake_fd();
  if (!fd.valid()) {
    throw std::runtime_error("Impossible de créer le signal de réveil : " + error_text(errno));
  }
  // release() gives up ownership; otherwise both owners would close the same descriptor.
  socket_.reset(fd.release());
}

void WakeSignal::signal() noexcept {
  signal_wake_fd(as_fd(socket_.get()));
}

void WakeSignal::drain() noexcept {
  drain_wake_fd(as_fd(socket_.get()));
}

UniqueSocket accept_connection(SocketHandle listener) {
  while (true) {
    const int fd = ::accept4(as_fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd >= 0) {
      // Answers and events are written whole; holding a small last segment back until the
      // peer acknowledges the previous one only adds a delayed-ACK wait to every round trip.
      const int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    return UniqueSocket(fd < 0 ? NO_SOCKET : fd);
  }
}

// Returns 1 for first, 2 for second, 3 for both, and 0 on a time-out or failed poll(). Any revents
// counts, so a hang-up is reported too.
int wait_readable(SocketHandle first, SocketHandle second, double timeout_s) {
  pollfd entries[2] = {{as_fd(first), POLLIN, 0}, {as_fd(second), POLLIN, 0}};
  int ready = 0;
  do {
    ready = ::poll(entries, 2, to_ms(timeout_s));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  int bits = 0;
  if (entries[0].revents != 0) bits |= 1;
  if (entries[1].revents != 0) bits |= 2;
  return bits;
}

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  // getrandom() may deliver fewer bytes than a large request asks for, so the loop goes on after
  // those already filled.
  while (filled < count) {
    const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      throw std::runtime_error("Source d'aléa du système indisponible : " + error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace quorix::browser
