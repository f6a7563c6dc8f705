// The loopback host's socket layer on its own: the waits end when they should (data, the end,
// a shutdown from another thread, the wake signal) and tell a time-out from the end.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/browser/socket_io.h"
#include "tests/common/test_socket.h"

namespace quorix::test {
namespace {

using browser::Connection;

// A connection accepted by the layer, with the test's own client socket at the other end.
struct Pair {
  Pair() {
    listener = browser::listen_loopback(0, port);
    client = connect_loopback(port);
    if (client == NO_SOCKET) throw std::runtime_error("connect");
    EXPECT_EQ(browser::wait_readable(listener.get(), listener.get(), 30.0), 3);
    browser::UniqueSocket accepted = browser::accept_connection(listener.get());
    if (!accepted.valid()) throw std::runtime_error("accept");
    server = std::make_shared<Connection>(std::move(accepted));
  }
  ~Pair() { close_socket(client); }

  int port = 0;
  browser::UniqueSocket listener;
  SocketHandle client = NO_SOCKET;
  std::shared_ptr<Connection> server;
};

TEST(SocketLayer, ReceiveTellsDataTheEndAndATimeOutApart) {
  Pair pair;
  char buffer[64];
  EXPECT_EQ(pair.server->receive(buffer, sizeof buffer, 0.05), -1);  // nothing yet
  ASSERT_TRUE(send_all(pair.client, "bonjour"));
  ASSERT_EQ(pair.server->receive(buffer, sizeof buffer, 30.0), 7);
  EXPECT_EQ(std::string(buffer, 7), "bonjour");
  shutdown_sending(pair.client);
  EXPECT_EQ(pair.server->receive(buffer, sizeof buffer, 30.0), 0);
}

TEST(SocketLayer, SentBytesArriveWholeAndFinishEndsTheStream) {
  Pair pair;
  // More than the socket buffers hold, so the sender has to wait for the reader.
  const std::string big(4 << 20, 'x');
  auto sender = std::async(std::launch::async, [&] {
    const bool sent = pair.server->send_all(big, 30.0);
    pair.server->finish(30.0, 1 << 20);
    return sent;
  });
  std::string got;
  char chunk[65536];
  while (readable_within(pair.client, 30'000)) {
    const long n = receive_some(pair.client, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
    // The end of the answer, then what a browser may still send: finish() reads it away.
    if (got.size() == big.size()) send_all(pair.client, "GET / HTTP/1.1\r\n");
  }
  close_socket(pair.client);
  pair.client = NO_SOCKET;
  EXPECT_TRUE(sender.get());
  EXPECT_EQ(got.size(), big.size());
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
}

TEST(SocketLayer, ShutdownFromAnotherThreadEndsTheWaits) {
  Pair pair;
  // A receive and a send that would wait for half a minute; shutdown() must end both at once
  // with "the end" / "gone", not let them run into their time-outs.
  auto reader = std::async(std::launch::async, [&] {
    char buffer[64];
    return pair.server->receive(buffer, sizeof buffer, 30.0);
  });
  auto writer = std::async(std::launch::async, [&] {
    // Nobody reads at the client: the buffers fill, then the send waits.
    return pair.server->send_all(std::string(64 << 20, 'y'), 30.0);
  });
  // Give both a moment to be asleep; the result does not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pair.server->shutdown();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(reader.get(), 0);
  EXPECT_FALSE(writer.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(SocketLayer, TheWakeSignalWakesTheWaitUntilDrained) {
  int port = 0;
  const browser::UniqueSocket listener = browser::listen_loopback(0, port);
  browser::WakeSignal wake;
  EXPECT_EQ(browser::wait_readable(listener.get(), wake.handle(), 0.0), 0);
  auto waiter = std::async(std::launch::async, [&] {
    return browser::wait_readable(listener.get(), wake.handle(), 30.0);
  });
  wake.signal();
  EXPECT_EQ(waiter.get(), 2);
  wake.signal();  // twice before one drain: one drain takes both
  wake.drain();
  EXPECT_EQ(browser::wait_readable(listener.get(), wake.handle(), 0.0), 0);
}

TEST(SocketLayer, ListeningRefusesPortsOutOfRange) {
  int port = 0;
  for (const int bad : {-1, 65536}) {
    EXPECT_THROW(browser::listen_loopback(bad, port), std::runtime_error) << bad;
  }
}

}  // namespace
}  // namespace quorix::test
