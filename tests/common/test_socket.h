#pragma once
// The few TCP calls of the tests' own loopback servers and clients, the same on every system
// (tests/common/<system>/test_socket.cpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorix::test {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle NO_SOCKET = -1;

// A socket bound to 127.0.0.1 on a port of the system's choice, listening when `listen` is
// true. Throws std::runtime_error.
SocketHandle bind_loopback(int& port, bool listen);
// A connection accepted within `timeout_ms`, or NO_SOCKET.
SocketHandle accept_within(SocketHandle listener, int timeout_ms);
// A connection to 127.0.0.1:`port`, or NO_SOCKET.
SocketHandle connect_loopback(int port);
// Sends all of `bytes`; false when the peer has gone.
bool send_all(SocketHandle socket, std::string_view bytes);
// Reads what is there (waiting for it); 0 at the end of the stream, -1 on failure.
long receive_some(SocketHandle socket, char* data, std::size_t size);
// True when data (or the end of the stream) is there within `timeout_ms`.
bool readable_within(SocketHandle socket, int timeout_ms);
void shutdown_sending(SocketHandle socket);
void close_socket(SocketHandle socket);

}  // namespace quorix::test
