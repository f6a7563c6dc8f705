#pragma once
// The few socket operations the loopback host needs, with time-outs on every wait, so that a
// silent or slow peer never holds a thread for longer than it is allowed to: the host's one
// platform piece (the backends are platform/linux/socket_io_posix.cpp and
// platform/windows/socket_io_windows.cpp).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_handle.h"

namespace quorix::browser {

// A socket as the system names it: a small int on POSIX, a pointer-wide SOCKET on Windows.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle NO_SOCKET = -1;

// Owns one socket and closes it when it goes (the closing is the backend's).
struct SocketTraits {
  using Handle = SocketHandle;
  static constexpr SocketHandle NONE = NO_SOCKET;
  static bool held(SocketHandle socket) { return socket != NO_SOCKET; }
  static void close(SocketHandle socket) noexcept;
};
class UniqueSocket final : public UniqueHandle<SocketTraits> {
 public:
  using UniqueHandle::UniqueHandle;
};

// A listening TCP socket on 127.0.0.1. Throws std::runtime_error (French text) on failure.
UniqueSocket listen_loopback(int port, int& bound_port);

// A connected socket shared by the threads that serve it. shutdown() wakes any of them that
// waits on it; the descriptor itself is closed only when the last owner lets go, so its
// number can't be reused under a thread still using it.
class Connection {
 public:
  explicit Connection(UniqueSocket socket) : socket_(std::move(socket)) {}

  // Reads what is there, waiting at most `timeout_s`: the byte count, 0 at the end of the
  // stream (or on a failure), -1 on time-out.
  long receive(char* buffer, std::size_t size, double timeout_s);
  // Writes everything; false when the peer is gone or made no progress for `timeout_s`.
  bool send_all(std::string_view bytes, double timeout_s);
  // Writes without waiting at all (a short refusal to a connection not served).
  void send_now(std::string_view bytes);
  // Ends the answer, then reads and drops what the peer still sends (at most `max_bytes`,
  // for at most `timeout_s`), so that closing does not reset the connection under an answer
  // the peer has not read yet.
  void finish(double timeout_s, std::size_t max_bytes);
  // Ends both directions; every wait on this connection returns.
  void shutdown() noexcept;

 private:
  // Ends the sending direction only (the system's part of finish()).
  void shutdown_send() noexcept;

  UniqueSocket socket_;
  // Set by shutdown(). Where ending a socket does not wake a wait on it, the waits sleep in
  // short slices and look at this between them.
  std::atomic<bool> shut_{false};
};

// A signal the kernel can wait on like a socket: run()'s loop sleeps on it beside the
// listening socket.
class WakeSignal {
 public:
  WakeSignal();  // throws std::runtime_error
  void signal() noexcept;
  void drain() noexcept;
  SocketHandle handle() const { return socket_.get(); }

 private:
  UniqueSocket socket_;
};

// Accepts one waiting connection (with Nagle's delay off); an invalid socket when none was
// there.
UniqueSocket accept_connection(SocketHandle listener);

// Waits up to `timeout_s` for either socket to become readable. Bit 1: the first, bit 2: the
// second.
int wait_readable(SocketHandle first, SocketHandle second, double timeout_s);

// `count` bytes from the kernel's random source. Throws std::runtime_error when it fails.
std::string random_bytes(std::size_t count);
// `count` random bytes written as lower-case hexadecimal (2 * count characters).
std::string random_hex(std::size_t count);

}  // namespace quorix::browser
