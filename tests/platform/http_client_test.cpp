// What the HttpClient interface adds over any backend: checks, blocks of a fixed size, the
// announced length, error statuses of streams (seen through the recording backend).
#include <gtest/gtest.h>

#include "platform/test/recording_http.h"

namespace quorix {
namespace {

const std::string URL = "http://example.test/f";

// Copies each block into a string of its own, because the string_view passed to the callback does
// not own its bytes. When get_stream throws, `*result` keeps the value it had, since it is
// assigned after the call has returned.
std::vector<std::string> blocks_of(RecordingHttpClient& http, std::size_t block_bytes,
                                   HttpStreamResult* result = nullptr) {
  HttpRequest request;
  request.url = URL;
  std::vector<std::string> blocks;
  HttpStreamResult got = http.get_stream(request, block_bytes, [&](std::string_view b, auto, auto) {
    blocks.emplace_back(b);
    return true;
  });
  if (result) *result = got;
  return blocks;
}

TEST(HttpClientTest, BlocksHaveTheAskedSizeWhateverThePiecesAre) {
  struct Case {
    std::vector<std::string> pieces;
    std::size_t block;
    std::vector<std::string> blocks;
  };
  // The first row joins to 17 letters, so blocks of 3 give five full ones and the rest, "pq"; the
  // empty piece adds no block. An exact multiple ends without an empty block, a block size above
  // the total gives one short block, and no pieces give no call.
  const Case cases[] = {
      {{"ab", "cdefg", "h", "", "ijklmnopq"}, 3, {"abc", "def", "ghi", "jkl", "mno", "pq"}},
      {{"abcdef"}, 3, {"abc", "def"}},
      {{"a", "b", "c"}, 10, {"abc"}},
      {{}, 4, {}},
  };
  for (const auto& c : cases) {
    RecordingHttpClient http;
    ScriptedHttpReply reply;
    reply.pieces = c.pieces;
    http.script(HttpMethod::Get, URL, reply);
    EXPECT_EQ(blocks_of(http, c.block), c.blocks) << ::testing::PrintToString(c.pieces);
  }
}

TEST(HttpClientTest, ContentLengthIsReadWhenItIsANumber) {
  struct Case {
    HttpHeaders headers;
    std::optional<std::uint64_t> length;
  };
  // The header name matches in any letter case and spaces around the number are dropped. Text that
  // is not an unsigned number leaves the length unknown without failing the stream; "-1" must not
  // wrap round to a huge value.
  const Case cases[] = {
      {{{"content-length", " 6 "}}, 6u},
      {{{"Content-Length", ""}}, std::nullopt},
      {{{"Content-Length", "six"}}, std::nullopt},
      {{{"Content-Length", "-1"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingHttpClient http;
    http.script(HttpMethod::Get, URL, ScriptedHttpReply::ok("abcdef", c.headers));
    HttpRequest request;
    request.url = URL;
    std::vector<std::optional<std::uint64_t>> totals;
    HttpStreamResult result = http.get_stream(request, 4, [&](auto, auto, auto total) {
      totals.push_back(total);
      return true;
    });
    EXPECT_EQ(result.content_length, c.length);
    // Six bytes in blocks of 4 make two calls, "abcd" and "ef", hence two copies of the expected
    // length: each call is told the same total, or that there is none.
    EXPECT_EQ(totals, (std::vector<std::optional<std::uint64_t>>(2, c.length)));
  }
}

TEST(HttpClientTest, StreamOfAnErrorStatusHandsNothingOver) {
  RecordingHttpClient http;
  http.script(HttpMethod::Get, URL, ScriptedHttpReply::ok("page d'erreur", {}, 503));
  try {
    EXPECT_TRUE(blocks_of(http, 4).empty());
    // Reached when no exception came; the error status has to surface as an HttpError, not as an
    // empty stream.
    FAIL();
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::Status);
    EXPECT_EQ(error.status(), 503);
    EXPECT_NE(std::string(error.what()).find("503"), std::string::npos);
  }
}

TEST(HttpClientTest, StreamCutShortIsReportedNotThrown) {
  RecordingHttpClient http;
  ScriptedHttpReply reply = ScriptedHttpReply::ok("abc", {{"Content-Length", "10"}});
  reply.cut_short = true;
  // The reply is scripted for two requests: the stream, then the plain get() at the end of the
  // test.
  http.script(HttpMethod::Get, URL, reply, 2);
  HttpStreamResult result;
  EXPECT_EQ(blocks_of(http, 2, &result), (std::vector<std::string>{"ab", "c"}));
  EXPECT_FALSE(result.complete);
  // The last, short block "c" is still handed over, so 3 bytes count as received while the
  // announced length stays at 10.
  EXPECT_EQ(result.received_bytes, 3u);
  EXPECT_EQ(result.content_length, 10u);
  // The same through send() is a failure.
  EXPECT_THROW(http.get(URL, {}, 5), HttpError);
}

TEST(HttpClientTest, RequestsAreCheckedBeforeAnyBackendSeesThem) {
  RecordingHttpClient http;
  struct Case {
    std::string url;
    HttpHeaders headers;
    double timeout_s;
  };
  // Rows in order: a scheme that is not HTTP, no scheme, a space and a line break in the address,
  // a line break in a header value, a colon in a header name, an empty name, then time limits of
  // zero and below. A line break let through would add a header line to the request.
  const Case cases[] = {
      {"ftp://example.test/", {}, 5},
      {"example.test/x", {}, 5},
      {"http://example.test/a b", {}, 5},
      {"http://example.test/\r\nX: y", {}, 5},
      {URL, {{"X-A", "1\nX-B: 2"}}, 5},
      {URL, {{"Bad:Name", "1"}}, 5},
      {URL, {{"", "1"}}, 5},
      {URL, {}, 0},
      {URL, {}, -1},
  };
  for (const auto& c : cases) {
    try {
      http.get(c.url, c.headers, c.timeout_s);
      ADD_FAILURE() << c.url;
    } catch (const HttpError& error) {
      EXPECT_EQ(error.kind(), HttpErrorKind::InvalidRequest) << c.url;
    }
  }
  EXPECT_TRUE(http.requests().empty());
  // Letter case of the scheme does not matter.
  http.script(HttpMethod::Get, "HTTPS://example.test/", ScriptedHttpReply::ok("ok"));
  EXPECT_EQ(http.get("HTTPS://example.test/", {}, 5).body, "ok");
}

TEST(HttpClientTest, LoopbackHostsAreTheLocalNamesInAnyCase) {
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.8.9.10", "[::1]", "::1"})
    EXPECT_TRUE(is_loopback_host(host)) << host;
  // Near misses: "localhost.example.test" merely begins with a local name, and "1270.0.0.1" begins
  // with the characters 127 although its first number is 1270, so comparing prefixes without the
  // dot would accept it.
  for (const char* host :
       {"", "localhost.example.test", "128.0.0.1", "1270.0.0.1", "[::2]", "example.test"})
    EXPECT_FALSE(is_loopback_host(host)) << host;
}

}  // namespace
}  // namespace quorix
