// The WinHTTP client against a real server on the Linux side of Wine (tools/http_peer.py,
// Python's HTTP server and TLS, started by a CTest fixture): plain answers, redirects, chunked
// and long bodies, a body cut short, time-outs, error statuses, and a certificate that no system
// trusts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/windows/winhttp_client.h"
#include "support/environment.h"
#include "support/json.h"
#include "support/path_text.h"

namespace quorix {
namespace {

// Builds the body expected of the given length. The letters step by 7 through the alphabet, and i
// / 251 shifts the sequence by one more letter every 251 bytes: index 0 gives 'a', 1 gives 'h',
// and 251 gives 'q' where the plain cycle would give 'p'. The shift helps expose blocks that were
// lost, repeated or swapped.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

// Only HttpError is caught; another exception leaves the helper and fails the test. A call that
// throws nothing is recorded as a failure here, and the returned Other then also differs from the
// kind its callers expect.
HttpErrorKind kind_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const HttpError& error) {
    EXPECT_FALSE(std::string(error.what()).empty());
    return error.kind();
  }
  ADD_FAILURE() << "no HttpError";
  return HttpErrorKind::Other;
}

class WinHttpPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto state = environment_variable("QUORIX_HTTP_PEER_STATE");
    // GTEST_SKIP returns from SetUp and the test body does not run, so no request is made with the
    // empty base addresses.
    if (!state) GTEST_SKIP() << "the peer server runs only under CTest (QUORIX_HTTP_PEER_STATE)";
    std::ifstream in(path_from_utf8(*state));
    std::stringstream text;
    text << in.rdbuf();
    const Json ports = Json::parse(text.str());
    http_ = "http://127.0.0.1:" + std::to_string(ports["http"].get<int>());
    https_ = "https://127.0.0.1:" + std::to_string(ports["https"].get<int>());
  }

  WinHttpClient client_;
  std::string http_;
  std::string https_;
};

TEST_F(WinHttpPeerTest, AnswersAndRedirects) {
  HttpResponse hello = client_.get(http_ + "/hello", {}, 30);
  EXPECT_EQ(hello.status, 200);
  EXPECT_EQ(hello.body, "bonjour é");
  EXPECT_EQ(find_header(hello.headers, "x-peer"), "python");
  EXPECT_EQ(find_header(hello.headers, "Content-Type"), "text/plain; charset=utf-8");

  // The status 200 and the body of /hello show that the client followed the redirect itself.
  HttpResponse moved = client_.get(http_ + "/redirect", {}, 30);
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.body, "bonjour é");

  // The same 404 reaches the caller in two ways: get returns it as an ordinary response, while
  // get_stream throws an HttpError that carries the status.
  HttpResponse missing = client_.get(http_ + "/absent", {}, 30);
  EXPECT_EQ(missing.status, 404);
  HttpRequest stream;
  stream.url = http_ + "/absent";
  try {
    client_.get_stream(stream, 1024, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::Status);
    EXPECT_EQ(error.status(), 404);
  }
}

TEST_F(WinHttpPeerTest, PostCarriesTheBodyAndOnlyTheGivenHeaders) {
  const std::string body = R"({"model":"llama3.2","messages":[{"role":"user","content":"Où ?"}]})";
  HttpResponse echoed =
      client_.post(http_ + "/echo", {{"Content-Type", "application/json"}}, body, 30);
  ASSERT_EQ(echoed.status, 200);
  const Json seen = Json::parse(echoed.body);
  EXPECT_EQ(seen["body"], body);
  EXPECT_EQ(seen["headers"]["content-type"], "application/json");
  // Neither header was passed in, so the client must not add one of its own.
  EXPECT_FALSE(seen["headers"].contains("accept-encoding"));
  EXPECT_FALSE(seen["headers"].contains("user-agent"));

  echoed = client_.post(http_ + "/echo", {{"User-Agent", "QUORIX-updater"}}, "", 30);
  EXPECT_EQ(Json::parse(echoed.body)["headers"]["user-agent"], "QUORIX-updater");
}

TEST_F(WinHttpPeerTest, StreamsLongChunkedAndShortBodies) {
  const struct {
    const char* path;
    std::size_t size;
    std::optional<std::uint64_t> announced;
  } cases[] = {{"/big", 3'000'000, 3'000'000}, {"/chunked", 200'000, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request;
    request.url = http_ + c.path;
    std::string received;
    std::size_t blocks = 0;
    HttpStreamResult result =
        client_.get_stream(request, 1 << 20, [&](std::string_view block, auto done, auto total) {
          received.append(block);
          ++blocks;
          // The running total already includes the block being delivered, so the append has to
          // come before this check.
          EXPECT_EQ(done, received.size());
          EXPECT_EQ(total, c.announced);
          return true;
        });
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.content_length, c.announced);
    // A plain comparison keeps a mismatch from printing bodies of up to three million characters.
    EXPECT_TRUE(received == pattern(c.size));
    // The size divided by 1 MiB, rounded up: 3,000,000 bytes make 3 blocks and 200,000 make 1.
    // Blocks must therefore be filled before they are handed over, however small the pieces that
    // arrive.
    EXPECT_EQ(blocks, (c.size + (1 << 20) - 1) >> 20);
  }

  HttpRequest cut;
  cut.url = http_ + "/short";
  // A body that ends early is reported in the result, not thrown: 10 bytes came of the 1000
  // announced.
  HttpStreamResult shortfall = client_.get_stream(cut, 100, nullptr);
  EXPECT_FALSE(shortfall.complete);
  EXPECT_EQ(shortfall.received_bytes, 10u);
  EXPECT_EQ(shortfall.content_length, 1000u);
}

TEST_F(WinHttpPeerTest, FailuresHaveTheirKind) {
  HttpRequest slow;
  slow.url = http_ + "/slow";
  slow.timeout_s = 1.0;
  HttpRequest slow_stream = slow;
  EXPECT_EQ(kind_of([&] { client_.send(slow); }), HttpErrorKind::Timeout);
  EXPECT_EQ(kind_of([&] { client_.get_stream(slow_stream, 10, nullptr); }), HttpErrorKind::Timeout);
  // A certificate that no system trusts, directly or at the end of a redirect.
  EXPECT_EQ(kind_of([&] { client_.get(https_ + "/hello", {}, 30); }), HttpErrorKind::Tls);
  EXPECT_EQ(kind_of([&] { client_.get(http_ + "/to-https", {}, 30); }), HttpErrorKind::Tls);
}

}  // namespace
}  // namespace quorix
