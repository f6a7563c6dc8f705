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

// Raw HTTP requests go over real loopback sockets to a host started by the fixture, and the
// status, header fields and body that come back are compared with fixed expectations. A test calls
// start() before it uses port(), token_header() or the request helpers, because they depend on the
// running host; folders and options a test needs are prepared before that call. Table-driven tests
// vary one part of a request and hold the rest valid, so a wrong status points at one check. The
// later tests keep several connections open at once and use timeouts, a blocking call handler or a
// second thread to fill the host.
TEST_F(LoopbackHostTest, AddressesCarryAFreshRandomToken) {
  start();
  EXPECT_GT(port(), 0);
  // regex_match has to cover the whole string, so a 65th character or an uppercase digit fails
  // too. 64 hexadecimal digits stand for 256 bits.
  EXPECT_TRUE(std::regex_match(host_->token(), std::regex("[0-9a-f]{64}")));
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  EXPECT_EQ(host_->panel_address(), base + "/t/" + host_->token() + "/");
  EXPECT_EQ(host_->overlay_address(), base + "/t/" + host_->token() + "/overlay.html");
  EXPECT_EQ(host_->description(), "navigateur");
  EXPECT_FALSE(host_->has_native_windows());
  // Both hosts are alive at once and share the same gui folder, so a token derived from the
  // folder, or a fixed port, would show up here as equal values.
  LoopbackHost other(data_file("platform_browser/gui"), temp_ / "other");
  EXPECT_NE(other.token(), host_->token());
  EXPECT_NE(other.port(), port());
}

TEST_F(LoopbackHostTest, TokenComesFromThePathTheQueryOrTheHeaderNeverACookie) {
  start();
  const std::string token = host_->token();
  // The reversed token has the same length and the same characters as the right one, so only a
  // comparison of the full content in order can refuse it.
  const std::string wrong = std::string(token.rbegin(), token.rend());
  struct Case {
    std::string target;
    std::vector<std::string> headers;
    int status;
  };
  // The 32-character prefix and the token with an extra "0" catch a comparison that stops at the
  // shorter of the two lengths. The empty tokens in "/t//" and "/?token=" must count as wrong, not
  // as absent and therefore allowed. The three cookie cases carry the right token, so 403 there
  // shows that the cookie is not consulted.
  const Case cases[] = {
      {"/", {}, 403},
      {"/t/" + token + "/", {}, 200},
      {"/t/" + token + "/bridge.js", {}, 200},
      {"/t/" + token + "/sub/app.js", {}, 200},
      {"/t/" + token + "/overlay.html", {}, 200},
      {"/t/" + wrong + "/", {}, 403},
      {"/t/" + token.substr(0, 32) + "/", {}, 403},
      {"/t/" + token + "0/", {}, 403},
      {"/t//", {}, 403},
      {"/t/" + token + "/api/events?page=nope.html", {}, 404},  // only files live there
      {"/?token=", {}, 403},
      {"/?token=" + wrong, {}, 403},
      {"/?token=" + token.substr(0, 32), {}, 403},
      {"/?token=" + token + "0", {}, 403},
      {"/bridge.js?token=" + token, {}, 200},
      {"/", {"X-Quorix-Token: " + token}, 200},
      {"/", {"X-Quorix-Token: " + wrong}, 403},
      // Cookies ignore ports: a token kept in one would reach every local server.
      {"/", {"Cookie: quorix_token=" + token}, 403},
      {"/bridge.js", {"Cookie: quorix_token=" + token}, 403},
      {"/api/events?page=index.html", {"Cookie: quorix_token=" + token}, 403},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(c.target, c.headers).status, c.status) << c.target << " " << c.headers.size();
  }
}

// The earlier address form sends the browser to the page's own address; no answer sets a
// cookie.
TEST_F(LoopbackHostTest, APageAskedForWithTheQueryTokenIsSentToItsTokenPath) {
  start();
  const std::string token = host_->token();
  // The rest of the query is dropped: "/?a=1&token=T" leads to "/t/T/" without a=1. The last case
  // adds the final slash, without which a browser would resolve a relative "bridge.js" against
  // "/t/" and lose the token from the path.
  const std::pair<std::string, std::string> cases[] = {
      {"/?token=" + token, "/t/" + token + "/"},
      {"/?a=1&token=" + token, "/t/" + token + "/"},
      {"/overlay.html?token=" + token, "/t/" + token + "/overlay.html"},
      {"/t/" + token, "/t/" + token + "/"},
  };
  for (const auto& [target, location] : cases) {
    // get() hands back the 303 itself and does not follow it, which is what lets the location be
    // checked.
    const HttpAnswer answer = get(target);
    EXPECT_EQ(answer.status, 303) << target;
    EXPECT_EQ(answer.header("location"), location) << target;
    EXPECT_EQ(answer.header("set-cookie"), "") << target;
  }
  for (const std::string& target : {"/t/" + token + "/", "/t/" + token + "/bridge.js"}) {
    const HttpAnswer answer = get(target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(answer.header("set-cookie"), "") << target;
    // The page's address contains the token, so a Referer field sent along with a request to
    // another site would give it away.
    EXPECT_EQ(answer.header("referrer-policy"), "no-referrer") << target;
  }
}

TEST_F(LoopbackHostTest, HostHeaderMustNameThisServer) {
  start();
  const std::string p = std::to_string(port());
  // The head is left open after the token field: the Host fields under test follow, and the empty
  // line that ends the head is added when the request is sent. As the token is right, the Host
  // fields alone decide the status.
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
  // The token is valid in each of these calls, so a 403 can come only from the Origin field.
  const auto call_from = [&](const std::string& origin) {
    return exchange(port(), request_text(port(), "POST", "/api/call",
                                         {token_header(), "Origin: " + origin}, call.dump()))
        .status;
  };
  EXPECT_EQ(call_from("http://127.0.0.1:" + p), 200);
  EXPECT_EQ(call_from("http://localhost:" + p), 200);
  EXPECT_EQ(call_from("http://evil.example"), 403);
  // Browsers send the literal text "null" for a page without an origin of its own, such as a
  // sandboxed frame; it must not be taken for a missing field.
  EXPECT_EQ(call_from("null"), 403);
  // This origin begins with the full text of an accepted one, so a comparison by prefix would let
  // it through.
  EXPECT_EQ(call_from("http://127.0.0.1:" + p + ".evil.example"), 403);
}

TEST_F(LoopbackHostTest, ServesOnlyTheFolderFilesOfKnownKinds) {
  start();
  struct Case {
    std::string target;
    int status;
    std::string type;
  };
  // Percent escapes are decoded before the path is judged: "/sub%2Fapp.js" is served as
  // sub/app.js, so "%2e%2e" has to be refused just like "..". A path with a dot segment is refused
  // even when it would end inside the folder, as "/sub/../index.html" does. A decoded zero byte
  // must not cut the name short, or "/index.html%00.js" could be checked as one kind and opened as
  // another. "/%zz" is no valid escape and gets 400 instead of 404.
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
  // Methods other than GET on a page path are answered as not found, with no 405, although the
  // token is right. HEAD is among them, so it is no substitute for GET here.
  for (const char* method : {"PUT", "DELETE", "HEAD", "OPTIONS"}) {
    EXPECT_EQ(exchange(port(), request_text(port(), method, "/", {token_header()})).status, 404)
        << method;
  }
}

TEST_F(LoopbackHostTest, EveryAnswerCarriesTheProtectiveFields) {
  start();
  // The four answers come from different paths: a served page, a missing file, a request without a
  // token, and a call whose body is unfinished JSON. A field added only where files are served
  // would be absent from the other three.
  for (const HttpAnswer& answer :
       {get_with_token("/"), get_with_token("/missing.js"), get("/"), post("/api/call", "{")}) {
    EXPECT_EQ(answer.header("cache-control"), "no-store");
    EXPECT_EQ(answer.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(answer.header("referrer-policy"), "no-referrer");
    // The policy is compared as one string, so even reordering its directives in the host means
    // changing this text as well.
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
  std::error_code link_error;
  // The overload with an error code reports a failure without throwing, so a system that can't
  // make links skips the test. The later links use the throwing form, since by then one link has
  // been made.
  std::filesystem::create_symlink(temp_ / "outside.js", gui / "escape.js", link_error);
  // Windows makes symbolic links only with a privilege, and Wine not at all.
  if (link_error) GTEST_SKIP() << "no symbolic links here: " << link_error.message();
  // This link leads to the folder that contains gui, so "/up/outside.js" leaves the served folder
  // without a ".." in its path. The path's text does not show that; the link has to be resolved
  // first.
  std::filesystem::create_symlink(temp_.path(), gui / "up");
  std::filesystem::create_symlink(gui / "sub" / "inner.js", gui / "alias.js");
  write_text(gui / "key.txt", "not served");
  // The link's name has a served extension but its target does not. The 404 expected below means
  // that the kind is judged on the resolved file, not on the name that was asked for.
  std::filesystem::create_symlink(gui / "key.txt", gui / "key.js");
  start({}, gui);
  EXPECT_EQ(get_with_token("/escape.js").status, 404);
  EXPECT_EQ(get_with_token("/up/outside.js").status, 404);
  EXPECT_EQ(get_with_token("/key.js").status, 404);
  // A link whose target stays inside the folder is followed, so links are not refused as such.
  const HttpAnswer alias = get_with_token("/alias.js");
  EXPECT_EQ(alias.status, 200);
  EXPECT_EQ(alias.body, "inner");
}

TEST_F(LoopbackHostTest, BrokenRequestHeadsGetAClearRefusal) {
  start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  // None of the requests in this test carries the token, yet the answers are 400 or 431 and not
  // 403: the form of the head is judged before the token.
  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\nBroken\r\n" + host + "\r\n").status, 400);
  EXPECT_EQ(exchange(port(), "GET /a b HTTP/1.1\r\n" + host + "\r\n").status, 400);
  // The length of 17 is needed because a string built from the bare literal would stop at the zero
  // byte, after "GET /". It counts 6 characters up to and including the zero, a space, 8 for the
  // version and 2 for the line end.
  EXPECT_EQ(exchange(port(), std::string("GET /\0 HTTP/1.1\r\n", 17) + host + "\r\n").status, 400);
  EXPECT_EQ(exchange(port(), "GET http://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n").status, 400);
  EXPECT_EQ(exchange(port(), "\r\n\r\n").status, 400);
  const std::string big(20 * 1024, 'a');
  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\n" + host + "X-Big: " + big + "\r\n\r\n").status,
            431);
  // This head never ends, so the limit has to be applied while bytes arrive. A host that waited
  // for the empty line before measuring would answer with a timeout instead.
  EXPECT_EQ(exchange(port(), "GET / HTTP/1.1\r\n" + host + "X-Big: " + big).status, 431);
}

TEST_F(LoopbackHostTest, SilentClientTimesOutWithoutHoldingOthers) {
  // Long enough for the whole request sent at once to be read on a loaded machine; the two
  // that never finish their heads run out of it.
  LoopbackHostOptions options;
  options.header_timeout_s = 3.0;
  start(options);
  // One client sends nothing at all and the other stops in the middle of a field, so the limit has
  // to cover both an empty and a half-read head.
  TestSocket silent(port());
  TestSocket partial(port());
  partial.send("GET / HTTP/1.1\r\nHost: 127.0.0.1");
  EXPECT_EQ(get_with_token("/").status, 200);  // served while the two others wait
  // The read waits up to 10 s for an answer due after about 3 s, which leaves room for a slow
  // machine.
  EXPECT_TRUE(partial.read_until("\r\n\r\n", 10.0));
  EXPECT_EQ(partial.buffer().rfind("HTTP/1.1 408 ", 0), 0U) << partial.buffer();
  EXPECT_TRUE(silent.read_until("\r\n\r\n", 10.0));
  EXPECT_EQ(silent.buffer().rfind("HTTP/1.1 408 ", 0), 0U);
}

TEST_F(LoopbackHostTest, ConnectionsBeyondTheCapAreTurnedAway) {
  LoopbackHostOptions options;
  options.max_connections = 2;
  start(options);
  // Two calls held in the controller: both connections have shown the token and are busy.
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0;
  bool release = false;
  // The handler blocks inside the host until release is set, which keeps its connection busy for
  // as long as the test wants. It counts itself first, so held == 2 means that both calls are
  // inside.
  set_handler([&](std::string_view, const Json&) {
    std::unique_lock lock(mutex);
    ++held;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return BridgeAnswer{true, Json("fini"), ""};
  });
  const std::string call =
      request_text(port(), "POST", "/api/call", {token_header()}, R"({"method": "attendre"})");
  TestSocket first(port());
  TestSocket second(port());
  first.send(call);
  second.send(call);
  {
    std::unique_lock lock(mutex);
    // Sending the two requests does not prove that the host has taken them up. Asking for a third
    // connection before both handlers are entered could find a free place and get 200.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return held == 2; }));
  }
  EXPECT_EQ(get_with_token("/").status, 503);
  {
    std::lock_guard lock(mutex);
    // The flag is changed under the mutex the handlers wait with; otherwise a handler that has
    // just tested it could go to sleep and miss the notification.
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(first.read_answer().status, 200);
  EXPECT_EQ(second.read_answer().status, 200);
  first.close();
  second.close();
  HttpAnswer later;
  // The host learns of the two closed connections in its own time, so the request is repeated
  // until a place is free. The last answer is kept for the check below.
  test::eventually([&] { return (later = get_with_token("/")).status == 200; }, test::EVENTUALLY_S,
                   std::chrono::milliseconds(50));
  EXPECT_EQ(later.status, 200);  // the freed places serve again
}

// Connections that keep sending an unfinished head, reopened as soon as they are closed,
// cannot take every place: those that have not shown the token keep to a small share and
// are the first to go, so the page's own requests are answered.
TEST_F(LoopbackHostTest, ASlowHeadFloodLeavesThePageAnswering) {
  start();
  // The head stops inside a field value and holds no token, so these connections stay in the
  // unproven state until the host closes them.
  const std::string partial =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nX-Filler: ";
  std::vector<std::unique_ptr<TestSocket>> flood;
  for (int i = 0; i < 80; ++i) {
    flood.push_back(std::make_unique<TestSocket>(port()));
    flood.back()->send(partial);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> reopened{0};
  // Once this thread runs, it alone touches the flood's sockets until it is joined. The short
  // receive is how it notices a closed connection: at_end() then holds, and a new socket with the
  // same unfinished head takes its place.
  std::thread keeper([&] {
    while (!stop.load()) {
      for (auto& socket : flood) {
        if (stop.load()) break;
        socket->receive(0.001);
        if (!socket->at_end()) continue;
        socket = std::make_unique<TestSocket>(port());
        socket->send(partial);
        ++reopened;
      }
    }
  });
  // A newcomer that the host has not read yet cannot be told from the page, so on a busy
  // machine a page request may meet a moment when every place is such a newcomer; what the
  // flood must never do is keep the page out. Each request is answered within the deadline.
  for (int i = 0; i < 20; ++i) {
    HttpAnswer answer;
    test::eventually([&] { return (answer = get_with_token("/")).status == 200; },
                     test::EVENTUALLY_S, std::chrono::milliseconds(20));
    EXPECT_EQ(answer.status, 200) << "request " << i;
  }
  stop = true;
  // The join has to come before flood goes out of scope, because the thread still replaces its
  // elements until it sees stop.
  keeper.join();
  EXPECT_GT(reopened.load(), 0);  // the flood went on all along
}

TEST_F(LoopbackHostTest, ListeningFailsWithAReadableText) {
  start();
  try {
    LoopbackHostOptions same_port;
    // The port is asked for by number while the first host still listens on it, so the constructor
    // itself has to fail. The message must contain the address and port, so that a reader can tell
    // which one is taken.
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
