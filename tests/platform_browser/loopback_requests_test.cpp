// The loopback host's doors: who may ask (token, Host, Origin), for what (paths, files), and
// how much (sizes, time, connections).
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <regex>

#include "tests/common/eventually.h"
#include "tests/platform_browser/host_fixture.h"

namespace quorix::test {
namespace {

TEST_F(LoopbackHostTest, AddressesCarryAFreshRandomToken) {
  start();
  EXPECT_GT(port(), 0);
  EXPECT_TRUE(std::regex_match(host_->token(), std::regex("[0-9a-f]{64}")));
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  EXPECT_EQ(host_->panel_address(), base + "/?token=" + host_->token());
  EXPECT_EQ(host_->overlay_address(), base + "/overlay.html?token=" + host_->token());
  EXPECT_EQ(host_->description(), "navigateur");
  EXPECT_FALSE(host_->has_native_windows());
  LoopbackHost other(data_file("platform_browser/gui"), temp_ / "other");
  EXPECT_NE(other.token(), host_->token());
  EXPECT_NE(other.port(), port());
}

TEST_F(LoopbackHostTest, TokenMayComeFromQueryHeaderOrCookie) {
  start();
  const std::string token = host_->token();
  const std::string wrong = std::string(token.rbegin(), token.rend());
  struct Case {
    std::string target;
    std::vector<std::string> headers;
    int status;
  };
  const Case cases[] = {
      {"/", {}, 403},
      {"/?token=", {}, 403},
      {"/?token=" + wrong, {}, 403},
      {"/?token=" + token.substr(0, 32), {}, 403},
      {"/?token=" + token + "0", {}, 403},
      {"/?token=" + token, {}, 200},
      {"/?a=1&token=" + token, {}, 200},
      {"/", {"X-Quorix-Token: " + token}, 200},
      {"/", {"X-Quorix-Token: " + wrong}, 403},
      {"/", {"Cookie: quorix_token=" + token}, 200},
      {"/", {"Cookie: other=1; quorix_token=" + token}, 200},
      {"/", {"Cookie: quorix_token=" + wrong}, 403},
      {"/", {"Cookie: token=" + token}, 403},
      {"/bridge.js", {"Cookie: quorix_token=" + token}, 200},
      {"/api/events?page=index.html", {"Cookie: quorix_token=" + wrong}, 403},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(c.target, c.headers).status, c.status) << c.target << " " << c.headers.size();
  }
}

TEST_F(LoopbackHostTest, PageLoadedWithTheQueryTokenSetsTheCookie) {
  start();
  const HttpAnswer by_query = get("/?token=" + host_->token());
  EXPECT_EQ(by_query.header("set-cookie"),
            "quorix_token=" + host_->token() + "; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_EQ(get_with_token("/").header("set-cookie"), "");
  EXPECT_EQ(get("/?token=nope").header("set-cookie"), "");
}

TEST_F(LoopbackHostTest, HostHeaderMustNameThisServer) {
  start();
  const std::string p = std::to_string(port());
  const std::string request_line = "GET / HTTP/1.1\r\n" + token_header() + "\r\n";
  struct Case {
    std::string host_fields;
    int status;
  };
  const Case cases[] = {
      {"Host: 127.0.0.1:" + p + "\r\n", 200},
      {"Host: localhost:" + p + "\r\n", 200},
      {"Host: LOCALHOST:" + p + "\r\n", 200},
      {"Host: 127.0.0.1\r\n", 421},
      {"Host: 127.0.0.1:" + std::to_string(port() == 65535 ? 1 : port() + 1) + "\r\n", 421},
      {"Host: evil.example:" + p + "\r\n", 421},
      {"Host: 127.0.0.1:" + p + ".evil.example\r\n", 421},
      {"Host: [::1]:" + p + "\r\n", 421},
      {"", 400},
      {"Host: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n", 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exchange(port(), request_line + c.host_fields + "\r\n").status, c.status)
        << c.host_fields;
  }
}

TEST_F(LoopbackHostTest, RequestsFromAnotherOriginAreRefused) {
  start();
  const std::string p = std::to_string(port());
  const Json call = {{"method", "ping"}, {"args", Json::array()}};
  const auto call_from = [&](const std::string& origin) {
    return exchange(port(), request_text(port(), "POST", "/api/call",
                                         {token_header(), "Origin: " + origin}, call.dump()))
        .status;
  };
  EXPECT_EQ(call_from("http://127.0.0.1:" + p), 200);
  EXPECT_EQ(call_from("http://localhost:" + p), 200);
  EXPECT_EQ(call_from("http://evil.example"), 403);
  EXPECT_EQ(call_from("null"), 403);
  EXPECT_EQ(call_from("http://127.0.0.1:" + p + ".evil.example"), 403);
}

TEST_F(LoopbackHostTest, ServesOnlyTheFolderFilesOfKnownKinds) {
  start();
  struct Case {
    std::string target;
    int status;
    std::string type;
  };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/overlay.html", 200, "text/html; charset=utf-8"},
      {"/bridge.js", 200, "text/javascript; charset=utf-8"},
      {"/style.css", 200, "text/css; charset=utf-8"},
      {"/sub/app.js", 200, "text/javascript; charset=utf-8"},
      {"/sub%2Fapp.js", 200, "text/javascript; charset=utf-8"},
      {"/notes.txt", 404, ""},
      {"/.hidden.js", 404, ""},
      {"/sub", 404, ""},
      {"/sub/", 404, ""},
      {"/missing.js", 404, ""},
      {"/index.html/", 404, ""},
      {"/../platform_browser/gui/index.html", 404, ""},
      {"/sub/../index.html", 404, ""},
      {"/%2e%2e/platform_browser/gui/index.html", 404, ""},
      {"/sub/%2E%2E/index.html", 404, ""},
      {"/.%2e/gui/index.html", 404, ""},
      {"/%5c..%5cindex.html", 404, ""},
      {"//etc/passwd", 404, ""},
      {"/etc/passwd", 404, ""},
      {"/%2Fetc%2Fhostname", 404, ""},
      {"/index.html%00.js", 404, ""},
      {"/bridge.js%00", 404, ""},
      {"/./index.html", 404, ""},
      {"/api/nothing", 404, ""},
      {"/api/call", 404, ""},  // GET of a POST path
      {"/%zz", 400, ""},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = get_with_token(c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(answer.header("content-type"), c.type) << c.target;
    }
  }
  EXPECT_EQ(get_with_token("/sub/app.js").body, "window.subScript = 1;\n");
  for (const char* method : {"PUT", "DELETE", "HEAD", "OPTIONS"}) {
    EXPECT_EQ(exchange(port(), request_text(port(), method, "/", {token_header()})).status, 404)
        << method;
  }
}

TEST_F(LoopbackHostTest, EveryAnswerCarriesTheProtectiveFields) {
  start();
  for (const HttpAnswer& answer :
       {get_with_token("/"), get_with_token("/missing.js"), get("/"), post("/api/call", "{")}) {
    EXPECT_EQ(answer.header("cache-control"), "no-store");
    EXPECT_EQ(answer.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(answer.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(answer.header("content-security-policy"),
              "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self' "
              "'unsafe-inline'; img-src 'self' data:; connect-src 'self'");
    EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size()));
  }
}

TEST_F(LoopbackHostTest, LinksOutOfTheFolderAreNotFollowed) {
  const std::filesystem::path gui = temp_ / "gui";
  write_text(gui / "index.html", "<p>x</p>");
  write_text(temp_ / "outside.js", "secret");
  write_text(gui / "sub" / "inner.js", "inner");
  std::filesystem::create_symlink(temp_ / "outside.js", gui / "escape.js");
  std::filesystem::create_symlink(temp_.path(), gui / "up");
  std::filesystem::create_symlink(gui / "sub" / "inner.js", gui / "alias.js");
  write_text(gui / "key.txt", "not served");
  std::filesystem::create_symlink(gui / "key.txt", gui / "key.js");
  start({}, gui);
  EXPECT_EQ(get_with_token("/escape.js").status, 404);
  EXPECT_EQ(get_with_token("/up/outside.js").status, 404);
  EXPECT_EQ(get_with_token("/key.js").status, 404);
  const HttpAnswer alias = get_with_token("/alias.js");
  EXPECT_EQ(alias.status, 200);
  EXPECT_EQ(alias.body, "inner");
}

TEST_F(LoopbackHostTest, BrokenRequestHeadsGetAClearRefusal) {
  start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\nBroken\r\n" + host + "\r\n").status, 400);
  EXPECT_EQ(exchange(port(), "GET /a b HTTP/1.1\r\n" + host + "\r\n").status, 400);
  EXPECT_EQ(exchange(port(), std::string("GET /\0 HTTP/1.1\r\n", 17) + host + "\r\n").status, 400);
  EXPECT_EQ(exchange(port(), "GET http://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n").status, 400);
  EXPECT_EQ(exchange(port(), "\r\n\r\n").status, 400);
  const std::string big(20 * 1024, 'a');
  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\n" + host + "X-Big: " + big + "\r\n\r\n").status,
            431);
  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\n" + host + "X-Big: " + big).status, 431);
}

TEST_F(LoopbackHostTest, SilentClientTimesOutWithoutHoldingOthers) {
  // Long enough for the whole request sent at once to be read on a loaded machine; the two
  // that never finish their heads run out of it.
  LoopbackHostOptions options;
  options.header_timeout_s = 3.0;
  start(options);
  TestSocket silent(port());
  TestSocket partial(port());
  partial.send("GET / HTTP/1.1\r\nHost: 127.0.0.1");
  EXPECT_EQ(get_with_token("/").status, 200);  // served while the two others wait
  EXPECT_TRUE(partial.read_until("\r\n\r\n", 10.0));
  EXPECT_EQ(partial.buffer().rfind("HTTP/1.1 408 ", 0), 0U) << partial.buffer();
  EXPECT_TRUE(silent.read_until("\r\n\r\n", 10.0));
  EXPECT_EQ(silent.buffer().rfind("HTTP/1.1 408 ", 0), 0U);
}

TEST_F(LoopbackHostTest, ConnectionsBeyondTheCapAreTurnedAway) {
  LoopbackHostOptions options;
  options.max_connections = 2;
  start(options);
  TestSocket first(port());
  TestSocket second(port());
  first.send("GET / HTTP/1.1\r\n");  // both held open, half-way through their heads
  second.send("GET / HTTP/1.1\r\n");
  // The accept loop takes them in order; wait until both are being served.
  HttpAnswer third;
  test::eventually([&] { return (third = get_with_token("/")).status == 503; }, test::EVENTUALLY_S,
                   std::chrono::milliseconds(50));
  EXPECT_EQ(third.status, 503);
  first.close();
  second.close();
  HttpAnswer later;
  test::eventually([&] { return (later = get_with_token("/")).status == 200; }, test::EVENTUALLY_S,
                   std::chrono::milliseconds(50));
  EXPECT_EQ(later.status, 200);  // the freed places serve again
}

TEST_F(LoopbackHostTest, ListeningFailsWithAReadableText) {
  start();
  try {
    LoopbackHostOptions same_port;
    same_port.port = port();
    LoopbackHost clash(data_file("platform_browser/gui"), temp_ / "x", same_port);
    ADD_FAILURE() << "a second server took the same port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port())), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(LoopbackHost(temp_ / "no_such_gui", temp_ / "x"), std::runtime_error);
}

}  // namespace
}  // namespace quorix::test
