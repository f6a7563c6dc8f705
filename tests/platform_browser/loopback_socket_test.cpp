// Page calls over the WebSocket at /api/socket: who may open one, the calls it carries, and
// how it ends.
#include <atomic>
#include <condition_variable>

#include "tests/platform_browser/host_fixture.h"
#include "tests/platform_browser/ws_test_client.h"

namespace quorix::test {
namespace {

// WebSocket clients open a handshake with a running host, exchange frames with it and check its
// replies, close codes and the end of the connection. Calls travel as JSON text with an id; the
// host passes the method and arguments to the handler set with set_handler() and returns the
// result under the same id. start() must come before open_socket(), which reads the host's port
// and token. The helper call() takes the next text frame as its reply, so it suits a socket with
// no other call pending; tests with overlapping calls send and read separately.
class LoopbackSocketTest : public LoopbackHostTest {
 protected:
  std::unique_ptr<WsTestClient> open_socket(std::vector<std::string> replace = {}) {
    return std::make_unique<WsTestClient>(port(), host_->token(), std::move(replace));
  }

  Json call(WsTestClient& socket, const Json& message) {
    socket.send_text(message.dump());
    // Parsing with exceptions off turns a broken or empty reply into a discarded value, so the
    // test fails at its comparison and not with a parse error.
    return Json::parse(socket.next_text(), nullptr, false);
  }

  // The close code the server sends next (pings skipped); 0 when it sent no close frame.
  static int close_code(WsTestClient& socket) {
    // An empty result from next_frame() ends the search. Text frames that come before the close
    // are dropped as well, so replies still wanted must be read before this is called.
    while (auto frame = socket.next_frame()) {
      if (frame->opcode() == 0x8) return frame->close_code();
    }
    return 0;
  }
};

TEST_F(LoopbackSocketTest, HandshakeAnswersTheAcceptKey) {
  start();
  const auto socket = open_socket();
  EXPECT_EQ(socket->status(), 101) << socket->head();
  // The accept value is a Base64 SHA-1 hash over the client's key and a GUID fixed by the
  // protocol. Comparing it with a constant works only as long as the test client sends one fixed
  // key.
  EXPECT_EQ(socket->header("sec-websocket-accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(socket->header("upgrade"), "websocket");
  // A cookie is no way in: it would reach every local server on any port.
  WsTestClient by_cookie(port(), "", {"Cookie: a=b; quorix_token=" + host_->token()});
  EXPECT_EQ(by_cookie.status(), 403) << by_cookie.head();
  // Header values are not case-sensitive, and Connection may list other tokens.
  const auto mixed = open_socket({"Upgrade: WebSocket", "Connection: keep-alive, Upgrade"});
  EXPECT_EQ(mixed->status(), 101) << mixed->head();
}

TEST_F(LoopbackSocketTest, HandshakeRefusals) {
  start();
  const std::string address = "127.0.0.1:" + std::to_string(port());
  struct Case {
    std::string what;
    std::string token;
    std::vector<std::string> replace;
    int status;
  };
  const std::string good = host_->token();
  // Each row spoils one thing, so the status shows which check answered. An entry with a name and
  // no value, such as "Origin:", stands for a handshake without that field. A missing Origin is
  // refused here, whereas plain GET requests need none. The short key is 16 Base64 characters with
  // two of padding, which makes 10 bytes where the protocol asks for 16.
  const Case cases[] = {
      {"no token", "", {}, 403},
      {"wrong token", std::string(good.size(), '0'), {}, 403},
      {"foreign origin", good, {"Origin: http://evil.example"}, 403},
      {"other port origin", good, {"Origin: http://127.0.0.1:1"}, 403},
      {"no origin", good, {"Origin:"}, 403},
      {"other host", good, {"Host: evil.example:" + std::to_string(port())}, 421},
      {"no key", good, {"Sec-WebSocket-Key:"}, 400},
      {"short key", good, {"Sec-WebSocket-Key: dGhlIHNhbXBsZQ=="}, 400},
      {"key not base64", good, {"Sec-WebSocket-Key: !!!!!!!!!!!!!!!!!!!!!!=="}, 400},
      {"old version", good, {"Sec-WebSocket-Version: 8"}, 426},
      {"no version", good, {"Sec-WebSocket-Version:"}, 426},
      {"no upgrade", good, {"Upgrade:"}, 400},
      {"other upgrade", good, {"Upgrade: h2c"}, 400},
      {"no connection upgrade", good, {"Connection: keep-alive"}, 400},
  };
  for (const auto& c : cases) {
    WsTestClient socket(port(), c.token, c.replace);
    EXPECT_EQ(socket.status(), c.status) << c.what << "\n" << socket.head();
    EXPECT_EQ(socket.header("sec-websocket-accept"), "") << c.what;
    if (c.status == 426) {
      // A 426 answer has to name the version the server does speak, or the client can't know what
      // to try next.
      EXPECT_EQ(socket.header("sec-websocket-version"), "13") << c.what;
    }
  }
}

TEST_F(LoopbackSocketTest, CallsAreAnsweredByIdAndBadMessagesLeaveTheSocketOpen) {
  start();
  // The handler covers the three ways a call can end: a refusal with a text, an exception, and a
  // value that repeats the method and arguments so that the test can see what arrived.
  set_handler([](std::string_view method, const Json& args) {
    if (method == "fail") return BridgeAnswer{false, Json(), "Profil introuvable"};
    if (method == "throw") throw std::runtime_error("panne");
    return BridgeAnswer{true, Json{{"method", std::string(method)}, {"args", args}}, ""};
  });
  const auto socket = open_socket();
  ASSERT_EQ(socket->status(), 101);
  EXPECT_EQ(call(*socket, {{"id", 7}, {"method", "profiles_switch"}, {"args", {"p1", 2}}}),
            (Json{{"id", 7},
                  {"ok", true},
                  {"value", {{"method", "profiles_switch"}, {"args", {"p1", 2}}}}}));
  // A message without "args" is valid and reaches the handler as an empty array.
  EXPECT_EQ(call(*socket, {{"id", 8}, {"method", "get_state"}})["value"]["args"], Json::array());
  EXPECT_EQ(call(*socket, {{"id", 9}, {"method", "fail"}, {"args", {}}}),
            (Json{{"id", 9}, {"ok", false}, {"error", "Profil introuvable"}}));
  // An exception from the handler becomes an ordinary error reply with its text, and the
  // connection goes on.
  EXPECT_EQ(call(*socket, {{"id", 10}, {"method", "throw"}})["error"], "panne");

  struct Bad {
    std::string text;
    Json id;
  };
  // The reply repeats the id when the message has a usable one and is wrong elsewhere, as with 11
  // and 12. Otherwise it is null: for text that isn't JSON, for a message that isn't an object,
  // and for an id that is missing or an array.
  const Bad bad[] = {
      {"{not json", nullptr},
      {"[1, 2]", nullptr},
      {R"({"method": "x"})", nullptr},
      {R"({"id": [1], "method": "x"})", nullptr},
      {R"({"id": 11})", 11},
      {R"({"id": 12, "method": "x", "args": 3})", 12},
      // A key given twice is refused: run, the last one would win unseen.
      {R"({"id": 14, "method": "get_state", "method": "reset_application"})", nullptr},
  };
  for (const auto& b : bad) {
    socket->send_text(b.text);
    const Json reply = Json::parse(socket->next_text(), nullptr, false);
    EXPECT_EQ(reply["id"], b.id) << b.text;
    EXPECT_EQ(reply["ok"], false) << b.text;
    EXPECT_TRUE(reply["error"].is_string()) << b.text;
  }
  // After seven bad messages a good one is still answered, and its reply is the next text frame,
  // so none of them was answered twice.
  EXPECT_EQ(call(*socket, {{"id", 13}, {"method", "still_open"}})["ok"], true);
}

TEST_F(LoopbackSocketTest, AnswersAreAsciiJsonEvenForTextOutsideAscii) {
  start();
  set_handler([](std::string_view, const Json& args) { return BridgeAnswer{true, args, ""}; });
  const auto socket = open_socket();
  // dump() leaves characters outside ASCII as UTF-8 bytes, so the request itself is not ASCII. The
  // escaping checked below is the host's doing.
  socket->send_text(Json{{"id", 1}, {"method", "m"}, {"args", {"« Tarsa » 🚀"}}}.dump());
  const std::string text = socket->next_text();
  // Without the cast, a platform with signed char would see bytes from 0x80 up as negative
  // numbers, and they would pass this test.
  for (const char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << text;
  EXPECT_EQ(Json::parse(text)["value"][0], "« Tarsa » 🚀");
}

TEST_F(LoopbackSocketTest, ASlowCallHoldsBackNoOtherCall) {
  start();
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  set_handler([&](std::string_view method, const Json&) {
    if (method == "slow") {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    return BridgeAnswer{true, Json(std::string(method)), ""};
  });
  const auto socket = open_socket();
  socket->send_text(R"({"id": 1, "method": "slow"})");
  socket->send_text(R"({"id": 2, "method": "fast"})");
  // The slow call was sent first and is released only further down. If calls ran one after
  // another, no reply could come here; the ids let the page match answers that arrive out of
  // order.
  EXPECT_EQ(Json::parse(socket->next_text())["id"], 2);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  EXPECT_EQ(Json::parse(socket->next_text())["id"], 1);
}

TEST_F(LoopbackSocketTest, PingIsAnsweredWithItsPayload) {
  start();
  const auto socket = open_socket();
  socket->send_raw(ws_client_frame(0x9, "écho"));
  const auto frame = socket->next_frame();
  ASSERT_TRUE(frame);
  // 0x8A is the final-frame bit 0x80 plus the pong opcode 0xA. Frames from a server must not be
  // masked, unlike those from a client.
  EXPECT_EQ(frame->first_byte, 0x8A);
  EXPECT_FALSE(frame->masked);
  EXPECT_EQ(frame->payload, "écho");
}

TEST_F(LoopbackSocketTest, ASilentSocketIsPingedAndKept) {
  LoopbackHostOptions options;
  options.ping_interval_s = 0.05;
  options.keep_alive_timeout_s = 0.05;  // kept HTTP connections would be gone by now
  start(options);
  const auto socket = open_socket();
  const auto frame = socket->next_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode(), 0x9);
  EXPECT_EQ(call(*socket, {{"id", 1}, {"method", "after_silence"}})["ok"], true);
}

TEST_F(LoopbackSocketTest, FramesNoBrowserSendsCloseTheSocket) {
  LoopbackHostOptions options;
  options.socket_message_limit_bytes = 4096;
  start(options);
  struct Case {
    std::string what;
    std::string bytes;
    int code;
  };
  // The limit of 4096 bytes applies to the whole message: two fragments of 3000 each fit on their
  // own, but together they make 6000 and end in 1009. The third argument of ws_client_frame turns
  // masking on or off, and the fourth marks the last fragment. 1002 is a protocol error and 1003 a
  // kind of data the server does not accept.
  const Case cases[] = {
      {"unmasked", ws_client_frame(0x1, R"({"id": 1, "method": "m"})", false), 1002},
      {"binary", ws_client_frame(0x2, "\x01\x02"), 1003},
      {"oversized", ws_client_frame(0x1, std::string(5000, ' ')), 1009},
      {"oversized in fragments",
       ws_client_frame(0x1, std::string(3000, ' '), true, false) +
           ws_client_frame(0x0, std::string(3000, ' ')),
       1009},
  };
  for (const auto& c : cases) {
    const auto socket = open_socket();
    ASSERT_EQ(socket->status(), 101);
    socket->send_raw(c.bytes);
    EXPECT_EQ(close_code(*socket), c.code) << c.what;
    EXPECT_TRUE(socket->wait_closed()) << c.what;
  }
}

TEST_F(LoopbackSocketTest, CloseHandshakeEchoesTheCodeAndEndsTheConnection) {
  start();
  const auto socket = open_socket();
  // The code is two bytes, high byte first: 3 * 256 + 232 = 1000. The reason text is a separate
  // literal because the "a" of "au" is a hexadecimal digit and would be read as part of the \xe8
  // escape.
  socket->send_raw(ws_client_frame(0x8, std::string("\x03\xe8", 2) + "au revoir"));
  EXPECT_EQ(close_code(*socket), 1000);
  EXPECT_TRUE(socket->wait_closed());
  // A close without a code is answered with a normal close.
  const auto bare = open_socket();
  bare->send_raw(ws_client_frame(0x8, ""));
  EXPECT_EQ(close_code(*bare), 1000);
  // A close with a code no one may send is a protocol error.
  const auto wrong = open_socket();
  wrong->send_raw(ws_client_frame(0x8, std::string("\x03\xed", 2)));  // 1005
  EXPECT_EQ(close_code(*wrong), 1002);
}

TEST_F(LoopbackSocketTest, QuitEndsRunWithASocketOpenAndACallRunning) {
  start();
  std::atomic<bool> entered{false};
  std::atomic<bool> stop{false};
  set_handler([&](std::string_view, const Json&) {
    entered = true;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return BridgeAnswer{true, Json(), ""};
  });
  const auto idle = open_socket();
  const auto busy = open_socket();
  ASSERT_EQ(idle->status(), 101);
  busy->send_text(R"({"id": 1, "method": "long"})");
  // Quitting before the handler is entered would test an idle host, so the test waits for the flag
  // first.
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  // The call is released by another thread while this one is already joining the loop. Were stop
  // set after the join, a host that waits for its running calls would never return.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  host_->quit();
  loop_.join();
  releaser.join();
  EXPECT_TRUE(idle->wait_closed());
  EXPECT_TRUE(busy->wait_closed());
}

TEST_F(LoopbackSocketTest, OpenSocketsHoldTheirSlotAndAreNotEvicted) {
  LoopbackHostOptions options;
  options.max_connections = 2;
  start(options);
  const auto first = open_socket();
  const auto second = open_socket();
  ASSERT_EQ(first->status(), 101);
  ASSERT_EQ(second->status(), 101);
  // Both places are held by open sockets that showed the token. The new request is turned away
  // even with a valid token, and the next line checks that no socket was closed to make room.
  EXPECT_EQ(get_with_token("/").status, 503);
  EXPECT_EQ(call(*first, {{"id", 1}, {"method", "m"}})["ok"], true);
  // Once one goes, its slot serves requests again.
  first->send_raw(ws_client_frame(0x8, std::string("\x03\xe8", 2)));
  EXPECT_TRUE(first->wait_closed());
  // The client can see its connection end before the host has given the slot back, so the request
  // is repeated for a while.
  EXPECT_TRUE(eventually([&] { return get_with_token("/").status == 200; }));
  EXPECT_EQ(call(*second, {{"id", 2}, {"method", "m"}})["ok"], true);
}

}  // namespace
}  // namespace quorix::test
