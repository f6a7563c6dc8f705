// Persistent connections: one connection carries request after request, each one checked
// afresh, and is given up whenever where the next request starts is no longer certain.
#include <atomic>

#include "tests/common/eventually.h"
#include "tests/platform_browser/host_fixture.h"

namespace quorix::test {
namespace {

class KeepAliveTest : public LoopbackHostTest {
 protected:
  // Long enough that no kept connection is closed for silence while a test uses it.
  static LoopbackHostOptions patient() {
    LoopbackHostOptions options;
    options.keep_alive_timeout_s = 60.0;
    return options;
  }

  std::string call(const std::string& method, std::vector<std::string> headers = {}) {
    if (headers.empty()) headers.push_back(token_header());
    const Json body = {{"method", method}, {"args", Json::array({1})}};
    return request_text(port(), "POST", "/api/call", headers, body.dump());
  }

  std::string get_text(const std::string& target) {
    return request_text(port(), "GET", target, {token_header()});
  }

  void count_calls() {
    set_handler([this](std::string_view method, const Json&) {
      ++calls_;
      return BridgeAnswer{true, Json(std::string(method)), ""};
    });
  }

  std::atomic<int> calls_{0};
};

TEST_F(KeepAliveTest, OneConnectionCarriesCallsAndFiles) {
  start(patient());
  count_calls();
  TestSocket socket(port());
  for (const std::string method : {"premier", "second"}) {
    socket.send(call(method));
    const HttpAnswer answer = socket.read_answer();
    ASSERT_EQ(answer.status, 200) << method;
    EXPECT_EQ(answer.header("connection"), "keep-alive");
    EXPECT_EQ(Json::parse(answer.body)["value"], method);
  }
  socket.send(get_text("/sub/app.js"));
  const HttpAnswer file = socket.read_answer();
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "window.subScript = 1;\n");
  EXPECT_EQ(calls_, 2);
  EXPECT_FALSE(socket.at_end());
}

TEST_F(KeepAliveTest, PipelinedRequestsAreAnsweredInTurn) {
  start(patient());
  count_calls();
  TestSocket socket(port());
  // One write: a call whose body is followed at once by a file request, a call and a broken
  // but complete call (its body read, so the connection stays usable).
  socket.send(call("a") + get_text("/bridge.js") + call("b") +
              request_text(port(), "POST", "/api/call", {token_header()}, "{") + call("c"));
  const HttpAnswer a = socket.read_answer();
  const HttpAnswer file = socket.read_answer();
  const HttpAnswer b = socket.read_answer();
  const HttpAnswer broken = socket.read_answer();
  const HttpAnswer c = socket.read_answer();
  EXPECT_EQ(Json::parse(a.body, nullptr, false)["value"], "a");
  EXPECT_EQ(file.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(Json::parse(b.body, nullptr, false)["value"], "b");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(Json::parse(c.body, nullptr, false)["value"], "c");
  EXPECT_EQ(calls_, 3);
}

TEST_F(KeepAliveTest, ClientDecidesWhetherTheConnectionStays) {
  start(patient());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  struct Case {
    std::string version;
    std::string fields;
    bool kept;
  };
  const Case cases[] = {
      {"HTTP/1.1", "", true},
      {"HTTP/1.1", "Connection: keep-alive\r\n", true},
      {"HTTP/1.1", "Connection: close\r\n", false},
      {"HTTP/1.1", "Connection: Upgrade, CLOSE\r\n", false},
      {"HTTP/1.1", "Connection: keep-alive\r\nConnection: close\r\n", false},
      {"HTTP/1.0", "", false},
      {"HTTP/1.0", "Connection: Keep-Alive\r\n", true},
  };
  for (const Case& c : cases) {
    const std::string request =
        "GET /style.css " + c.version + "\r\n" + host + token_header() + "\r\n" + c.fields + "\r\n";
    TestSocket socket(port());
    socket.send(request);
    const HttpAnswer first = socket.read_answer();
    EXPECT_EQ(first.status, 200) << c.version << " " << c.fields;
    EXPECT_EQ(first.header("connection"), c.kept ? "keep-alive" : "close")
        << c.version << " " << c.fields;
    if (c.kept) {
      socket.send(request);
      EXPECT_EQ(socket.read_answer().status, 200) << c.version << " " << c.fields;
    } else {
      EXPECT_TRUE(socket.wait_closed(10.0)) << c.version << " " << c.fields;
      EXPECT_EQ(socket.buffer(), "");
    }
  }
}

TEST_F(KeepAliveTest, SilentKeptConnectionIsClosedWithoutAWord) {
  LoopbackHostOptions options;
  options.keep_alive_timeout_s = 0.2;
  start(options);
  TestSocket socket(port());
  socket.send(get_text("/"));
  EXPECT_EQ(socket.read_answer().status, 200);
  EXPECT_TRUE(socket.wait_closed(10.0));
  EXPECT_EQ(socket.buffer(), "");  // no 408: no request had begun
}

TEST_F(KeepAliveTest, RequestsPerConnectionAreBounded) {
  LoopbackHostOptions options = patient();
  options.max_requests_per_connection = 3;
  start(options);
  TestSocket socket(port());
  for (int i = 1; i <= 3; ++i) {
    socket.send(get_text("/"));
    const HttpAnswer answer = socket.read_answer();
    EXPECT_EQ(answer.status, 200) << i;
    EXPECT_EQ(answer.header("connection"), i < 3 ? "keep-alive" : "close") << i;
  }
  EXPECT_TRUE(socket.wait_closed(10.0));
}

TEST_F(KeepAliveTest, EveryRequestOfAConnectionIsCheckedAgain) {
  start(patient());
  count_calls();
  const std::string token = host_->token();
  const std::string wrong = std::string(token.rbegin(), token.rend());
  TestSocket socket(port());
  socket.send(call("ok"));
  EXPECT_EQ(socket.read_answer().status, 200);
  struct Case {
    std::string request;
    int status;
  };
  const std::string p = std::to_string(port());
  // Bodiless refusals: the connection stays usable for the next one.
  const Case cases[] = {
      {request_text(port(), "GET", "/", {"X-Quorix-Token: " + wrong}), 403},
      {request_text(port(), "GET", "/"), 403},
      {"GET / HTTP/1.1\r\nHost: evil.example:" + p + "\r\n" + token_header() + "\r\n\r\n", 421},
      {request_text(port(), "GET", "/", {token_header(), "Origin: http://evil.example"}), 403},
      {get_text("/"), 200},
  };
  for (const Case& c : cases) {
    socket.send(c.request);
    EXPECT_EQ(socket.read_answer().status, c.status) << c.request;
  }
  // A call with a wrong token after good ones: refused, never run.
  socket.send(call("intrus", {"X-Quorix-Token: " + wrong}));
  EXPECT_EQ(socket.read_answer().status, 403);
  EXPECT_EQ(calls_, 1);
}

TEST_F(KeepAliveTest, BodyLeftUnreadEndsTheConnection) {
  LoopbackHostOptions options = patient();
  options.call_body_limit_bytes = 256;
  start(options);
  count_calls();
  const std::string token = host_->token();
  // Each body is itself a request: were it taken for the next one, it would be answered.
  const std::string smuggled = get_text("/") + std::string(300, ' ');
  const std::string p = std::to_string(port());
  const std::string cases[] = {
      request_text(port(), "POST", "/api/call", {token_header()}, smuggled),  // too big
      request_text(port(), "POST", "/api/call", {"X-Quorix-Token: bad"}, smuggled),
      request_text(port(), "POST", "/api/upload?id=00&name=a", {token_header()}, smuggled),
      request_text(port(), "POST", "/api/nothing", {token_header()}, smuggled),
      request_text(port(), "GET", "/", {token_header()}, smuggled),
      "POST /api/call HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + token_header() +
          "\r\nTransfer-Encoding: chunked\r\n\r\n" + smuggled,
  };
  for (const std::string& request : cases) {
    TestSocket socket(port());
    socket.send(request);
    const HttpAnswer answer = socket.read_answer();
    EXPECT_NE(answer.status, 0) << request.substr(0, 60);
    EXPECT_EQ(answer.header("connection"), "close") << request.substr(0, 60);
    EXPECT_TRUE(socket.wait_closed(10.0)) << request.substr(0, 60);
    EXPECT_EQ(socket.buffer(), "") << request.substr(0, 60);
  }
  EXPECT_EQ(calls_, 0);
}

TEST_F(KeepAliveTest, IdleConnectionsMakeRoomAtTheCap) {
  LoopbackHostOptions options = patient();
  options.max_connections = 2;
  start(options);
  // Each answer reaches the client a moment before its thread marks the connection idle: the
  // test waits for that mark, so that "oldest" is the longer idle of the two.
  TestSocket oldest(port());
  oldest.send(get_text("/"));
  ASSERT_EQ(oldest.read_answer().status, 200);
  ASSERT_TRUE(eventually([&] { return host_->idle_connections() == 1; }));
  TestSocket recent(port());
  recent.send(get_text("/"));
  ASSERT_EQ(recent.read_answer().status, 200);
  ASSERT_TRUE(eventually([&] { return host_->idle_connections() == 2; }));
  // Both wait for a next request now; a third client is served, not turned away.
  const HttpAnswer third = get_with_token("/");
  EXPECT_EQ(third.status, 200);
  EXPECT_TRUE(oldest.wait_closed(10.0));
  EXPECT_EQ(oldest.buffer(), "");
  recent.send(get_text("/"));
  EXPECT_EQ(recent.read_answer().status, 200);
}

TEST_F(KeepAliveTest, EventStreamKeepsItsConnectionToItself) {
  start(patient());
  EventStreamClient stream(port(), host_->token(), "index.html");
  EXPECT_EQ(stream.status(), 200);
  // The stream has no length: its end is the connection's end.
  EXPECT_NE((stream.head() + "\r\n").find("\r\nConnection: close\r\n"), std::string::npos)
      << stream.head();
}

}  // namespace
}  // namespace quorix::test
