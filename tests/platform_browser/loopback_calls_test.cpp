// Page calls through POST /api/call: the controller's answer, its failures, and bodies that
// are not calls.
#include <condition_variable>
#include <future>

#include "tests/platform_browser/host_fixture.h"

namespace quorix::test {
namespace {

// Installs a handler in place of the controller, posts to /api/call over real HTTP and checks both
// sides: what the handler received and what the client got back. A call that reaches the handler
// comes back with status 200 and a JSON object, holding "ok" and "value" on success or "ok" and
// "error" on failure. A body refused before that shows in the status instead: 400, 413 or 501.
// Handlers capture the test's locals by reference, so they must not be called after the test body
// has returned.
TEST_F(LoopbackHostTest, CallReachesTheBridgeAndAnswersItsValue) {
  start();
  std::string seen_method;
  Json seen_args;
  set_handler([&](std::string_view method, const Json& args) {
    seen_method = std::string(method);
    seen_args = args;
    return BridgeAnswer{true, Json{{"name", "Défaut"}, {"count", 3}}, ""};
  });
  int status = 0;
  const Json reply = post_json(
      "/api/call", Json{{"method", "profiles_switch"}, {"args", {"p1", 2, nullptr}}}, &status);
  EXPECT_EQ(status, 200);
  // The whole object is compared, so a stray extra key in a success would fail too. The outer
  // parentheses keep the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ(reply, (Json{{"ok", true}, {"value", {{"name", "Défaut"}, {"count", 3}}}}));
  EXPECT_EQ(seen_method, "profiles_switch");
  EXPECT_EQ(seen_args, (Json{"p1", 2, nullptr}));
  // Without args the handler gets an empty list.
  post_json("/api/call", Json{{"method", "get_state"}});
  EXPECT_EQ(seen_args, Json::array());
}

TEST_F(LoopbackHostTest, CallAnswerIsPureAsciiJson) {
  start();
  set_handler([](std::string_view, const Json&) {
    return BridgeAnswer{true, Json("« Tarsa » \xf0\x9f\x9a\x80"), ""};
  });
  const HttpAnswer answer = post("/api/call", R"({"method": "x", "args": []})");
  EXPECT_EQ(answer.header("content-type"), "application/json; charset=utf-8");
  // Where char is signed, a byte such as 0xc2 is negative and would pass the comparison, hence the
  // cast.
  for (const char c : answer.body) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << answer.body;
  EXPECT_EQ(Json::parse(answer.body)["value"], "« Tarsa » \xf0\x9f\x9a\x80");
}

TEST_F(LoopbackHostTest, FailuresOfTheBridgeBecomeErrorAnswers) {
  start();
  struct Case {
    std::function<BridgeAnswer()> handler;
    std::string error_part;
  };
  const Case cases[] = {
      {[]() -> BridgeAnswer { throw std::runtime_error("Profil introuvable"); },
       "Profil introuvable"},
      {[]() -> BridgeAnswer { throw 42; }, "« m »"},
      {[] {
         return BridgeAnswer{false, Json(), "refusé"};
       },
       "refusé"},
      {[] {
         // The handler succeeds here; the failure comes later, when the value is serialised,
         // because 0xff cannot occur in UTF-8.
         return BridgeAnswer{true, Json("bad \xff utf-8"), ""};
       },
       "JSON"},
      {[] {
         // A discarded value dumps as <discarded> without throwing, so catching exceptions alone
         // would let invalid JSON through.
         return BridgeAnswer{true, Json{{"a", Json(Json::value_t::discarded)}}, ""};
       },
       "JSON"},
  };
  for (const Case& c : cases) {
    set_handler([&](std::string_view, const Json&) { return c.handler(); });
    int status = 0;
    const Json reply =
        post_json("/api/call", Json{{"method", "m"}, {"args", Json::array()}}, &status);
    EXPECT_EQ(status, 200);
    ASSERT_TRUE(reply.is_object()) << c.error_part;
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["error"].get<std::string>().find(c.error_part), std::string::npos)
        << reply.dump();
  }
  // The server is still there.
  set_handler({});
  EXPECT_EQ(post_json("/api/call", Json{{"method", "m"}})["ok"], true);
}

TEST_F(LoopbackHostTest, BodiesThatAreNotCallsAreRefused) {
  start();
  bool called = false;
  set_handler([&](std::string_view, const Json&) {
    called = true;
    return BridgeAnswer{};
  });
  // Balanced brackets make this valid JSON, 1000 levels deep; it has to end in an ordinary 400,
  // and the bodies after it still need their answers.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  for (const std::string& body : std::vector<std::string>{
           "", "not json", "[]", "{\"args\": []}", "{\"method\": 1}",
           "{\"method\": \"m\", \"args\": {}}", "{\"method\": \"m\", \"args\": 3}",
           "{\"method\": \"m\"", "\xff\xfe", deep,
           // A key given twice: the last one would win unseen.
           R"({"method": "get_state", "method": "reset_application"})",
           R"({"method": "m", "args": [{"a": 1, "a": 2}]})"}) {
    const HttpAnswer answer = post("/api/call", body);
    EXPECT_EQ(answer.status, 400) << body.substr(0, 40);
    const Json reply = Json::parse(answer.body, nullptr, false);
    EXPECT_EQ(reply["ok"], false) << body.substr(0, 40);
    EXPECT_TRUE(reply["error"].is_string());
  }
  EXPECT_FALSE(called);
}

TEST_F(LoopbackHostTest, OversizeBodiesAreRefusedUnread) {
  LoopbackHostOptions options;
  options.call_body_limit_bytes = 1024;
  start(options);
  const std::string padding(2000, ' ');
  // The call itself is 15 bytes and trailing spaces are legal JSON, so size alone decides: 15 +
  // 2000 = 2015 exceeds 1024, while 15 + 900 = 915 fits.
  EXPECT_EQ(post("/api/call", R"({"method": "m"})" + padding).status, 413);
  EXPECT_EQ(post("/api/call", R"({"method": "m"})" + std::string(900, ' ')).status, 200);
  // Announced but never sent: refused at once, not waited for.
  const HttpAnswer huge = exchange(
      port(),
      request_text(port(), "POST", "/api/call", {token_header(), "Content-Length: 999999999999"}));
  EXPECT_EQ(huge.status, 413);
  const HttpAnswer chunked = exchange(
      port(), "POST /api/call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" +
                  token_header() + "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 501);
}

TEST_F(LoopbackHostTest, CallsRunConcurrentlyOnTheirOwnThreads) {
  start();
  std::mutex mutex;
  std::condition_variable cv;
  int inside = 0;
  set_handler([&](std::string_view, const Json&) {
    std::unique_lock lock(mutex);
    ++inside;
    cv.notify_all();
    // Each call waits for the other: one thread for both would never get here twice.
    const bool both = cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= 2; });
    return BridgeAnswer{true, Json(both), ""};
  });
  // The async policy matters: a deferred task would run inside get(), so the second call would
  // start after the first had ended.
  auto first = std::async(std::launch::async, [&] {
    return post_json("/api/call", Json{{"method", "a"}});
  });
  auto second = std::async(std::launch::async, [&] {
    return post_json("/api/call", Json{{"method", "b"}});
  });
  EXPECT_EQ(first.get()["value"], true);
  EXPECT_EQ(second.get()["value"], true);
}

}  // namespace
}  // namespace quorix::test
