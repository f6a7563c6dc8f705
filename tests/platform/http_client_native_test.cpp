// The system's HTTP backend (libcurl on Linux, WinHTTP on Windows) against a server of our own
// on the loopback interface: both must give the same results and the same error kinds.
#include <gtest/gtest.h>

#include <thread>

#include "native_backends.h"
#include "tests/platform/loopback_http_server.h"

namespace quorix {
namespace {

using test::http_answer;
using test::LoopbackConnection;
using test::LoopbackHttpServer;
using test::ReceivedRequest;

// Makes text whose every byte follows from its position. The step of 7 visits all 26 letters
// before repeating, and i / 251 moves the cycle on by one letter every 251 bytes: byte 251 is "q"
// where the plain cycle would give "p". Blocks that are lost, repeated or swapped are therefore
// likely to show when the bodies are compared.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

// Returns the kind of the HttpError that the call throws, and checks in passing that the error has
// a text. Another type of exception is not caught here and fails the test by itself. If nothing is
// thrown the test is marked as failed, and Other is returned only because a value is needed.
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

class NativeHttpTest : public ::testing::Test {
 protected:
  test::NativeHttpClient http;
};

TEST_F(NativeHttpTest, GetGivesStatusHeadersAndBodyAndSendsOnlyTheGivenHeaders) {
  LoopbackHttpServer server([](const ReceivedRequest&, LoopbackConnection& connection) {
    connection.send(http_answer(201, {{"X-Quorix", "  valeur  "}, {"Content-Type", "text/plain"}},
                                "corps\r\nà deux lignes"));
  });
  HttpResponse response = http.get(server.url("/a/b?x=1"), {{"User-Agent", "QUORIX-updater"}}, 5);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "corps\r\nà deux lignes");
  // Header names are found whatever their case, and the blanks that the server put around the
  // value are gone.
  EXPECT_EQ(find_header(response.headers, "x-quorix"), "valeur");
  EXPECT_EQ(find_header(response.headers, "CONTENT-TYPE"), "text/plain");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a/b?x=1");
  EXPECT_EQ(find_header(requests[0].headers, "User-Agent"), "QUORIX-updater");
  // Downloads are asked for without content encoding: nothing is added behind the caller's back.
  EXPECT_FALSE(find_header(requests[0].headers, "Accept-Encoding"));
}

TEST_F(NativeHttpTest, PostSendsTheBodyAndHeadersExactly) {
  LoopbackHttpServer server([](const ReceivedRequest& request, LoopbackConnection& connection) {
    connection.send(http_answer(200, {}, "reçu " + std::to_string(request.body.size())));
  });
  std::string body = R"({"model":"llama3.2","messages":[{"role":"user","content":"Où ?"}]})";
  body += std::string(5000, 'x');  // long enough that an interim answer would be asked for
  HttpResponse response =
      http.post(server.url("/api/chat"), {{"Content-Type", "application/json"}}, body, 5);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "reçu " + std::to_string(body.size()));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(find_header(requests[0].headers, "Content-Type"), "application/json");
  // libcurl can add "Expect: 100-continue" to a large upload by itself and then wait for the
  // interim answer, so the client has to keep that header out.
  EXPECT_FALSE(find_header(requests[0].headers, "Expect"));
}

// For a plain exchange a 404 is an ordinary response with its body. For a stream it is an error of
// kind Status that carries the code, and the callback is not called, so a caller that writes
// blocks to a file never stores an error page.
TEST_F(NativeHttpTest, ErrorStatusIsAnAnswerForSendButAFailureForStreams) {
  LoopbackHttpServer server([](const ReceivedRequest&, LoopbackConnection& connection) {
    connection.send(http_answer(404, {}, "introuvable"));
  });
  HttpResponse response = http.get(server.url("/x"), {}, 5);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "introuvable");

  HttpRequest request;
  request.url = server.url("/x");
  int blocks = 0;
  try {
    http.get_stream(request, 4, [&](std::string_view, auto, auto) { return ++blocks > 0; });
    FAIL() << "no error";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::Status);
    EXPECT_EQ(error.status(), 404);
  }
  EXPECT_EQ(blocks, 0);
}

// The Location is a path without a host, so it has to be resolved against the first address. Both
// answers carry X-Step, and the value 2 shows that the headers returned are those of the last one.
TEST_F(NativeHttpTest, RedirectsAreFollowed) {
  LoopbackHttpServer server([](const ReceivedRequest& request, LoopbackConnection& connection) {
    if (request.target == "/old") {
      connection.send(http_answer(302, {{"Location", "/new"}, {"X-Step", "1"}}, "moved"));
    } else {
      connection.send(http_answer(200, {{"X-Step", "2"}}, "arrivé"));
    }
  });
  HttpResponse response = http.get(server.url("/old"), {}, 5);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "arrivé");
  EXPECT_EQ(find_header(response.headers, "X-Step"), "2");
}

// What one call of the stream's callback was told: the size of the block, the bytes received so
// far and the announced length, if there was one.
struct Block {
  std::size_t size = 0;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

TEST_F(NativeHttpTest, StreamHandsOverBlocksWithProgressAndAnnouncedLength) {
  const std::string body = pattern(1'000'003);
  LoopbackHttpServer server([&](const ReceivedRequest&, LoopbackConnection& connection) {
    std::string answer = http_answer(200, {}, body);
    // Odd pieces so that blocks never line up with what the network hands over.
    for (std::size_t at = 0; at < answer.size(); at += 7777) {
      if (!connection.send(std::string_view(answer).substr(at, 7777))) return;
    }
  });
  HttpRequest request;
  request.url = server.url("/model.zip");
  std::string received;
  std::vector<Block> blocks;
  HttpStreamResult result =
      http.get_stream(request, 262144, [&](std::string_view block, auto done, auto total) {
        received.append(block);
        blocks.push_back({block.size(), done, total});
        return true;
      });
  EXPECT_EQ(received, body);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.received_bytes, body.size());
  EXPECT_EQ(result.content_length, body.size());
  // 1,000,003 bytes in blocks of 262,144 make three full blocks, 786,432 bytes in all, and a last
  // one of 213,571. The client must gather the network's pieces into full blocks, and only the
  // last may be shorter.
  ASSERT_EQ(blocks.size(), 4u);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    sum += blocks[i].size;
    // The count given with a block already includes that block, so the last call reports the full
    // size.
    EXPECT_EQ(blocks[i].received, sum);
    EXPECT_EQ(blocks[i].total, body.size());
    if (i + 1 < blocks.size()) {
      EXPECT_EQ(blocks[i].size, 262144u);
    }
  }
}

TEST_F(NativeHttpTest, StreamWithoutLengthAndStreamCutShort) {
  const std::string body = pattern(300'000);
  LoopbackHttpServer server([&](const ReceivedRequest& request, LoopbackConnection& connection) {
    if (request.target == "/nolength") {
      // Without a Content-Length the end of the body is marked by the closing of the connection,
      // so the stream still counts as complete.
      connection.send(http_answer(200, {}, body, /*with_length=*/false));
    } else {
      // Announces more than it sends, then closes.
      connection.send(http_answer(200, {{"Content-Length", "500000"}}, body));
    }
  });
  HttpRequest request;
  request.url = server.url("/nolength");
  std::vector<Block> blocks;
  auto collect = [&](std::string_view block, auto done, auto total) {
    blocks.push_back({block.size(), done, total});
    return true;
  };
  HttpStreamResult whole = http.get_stream(request, 100'000, collect);
  EXPECT_TRUE(whole.complete);
  EXPECT_FALSE(whole.content_length);
  EXPECT_EQ(whole.received_bytes, body.size());
  // 300,000 bytes are exactly three blocks of 100,000, and no empty fourth block may follow.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_FALSE(blocks[0].total);

  blocks.clear();
  request.url = server.url("/short");
  // A stream cut short returns normally, here with 300,000 bytes of the 500,000 announced. Only
  // the complete flag tells, so a caller must look at it before using what it received.
  HttpStreamResult cut = http.get_stream(request, 100'000, collect);
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.content_length, 500000u);
  EXPECT_EQ(cut.received_bytes, body.size());
  // For a plain exchange, a body cut short is a failure.
  EXPECT_EQ(kind_of([&] { http.get(server.url("/short"), {}, 5); }),
            HttpErrorKind::ConnectionFailed);
}

TEST_F(NativeHttpTest, StreamCanBeStoppedByItsCallbackOrByTheCancelEvent) {
  const std::string body = pattern(200'000);
  LoopbackHttpServer server([&](const ReceivedRequest& request, LoopbackConnection& connection) {
    if (request.target == "/stall") {
      // Announces ten bytes, sends three and keeps the connection open, which leaves the client in
      // the middle of a body.
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
      connection.hold();
    } else {
      connection.send(http_answer(200, {}, body));
    }
  });
  HttpRequest request;
  request.url = server.url("/file");
  int calls = 0;
  EXPECT_EQ(kind_of([&] {
              // Gives true for the first two blocks and false for the third, so the transfer must
              // stop after exactly three calls although 200 blocks were to come.
              http.get_stream(request, 1000, [&](auto, auto, auto) { return ++calls < 3; });
            }),
            HttpErrorKind::Cancelled);
  EXPECT_EQ(calls, 3);

  // A transfer that stalls ends as soon as another thread sets the event.
  Event cancel;
  request.url = server.url("/stall");
  request.cancel = &cancel;
  // Long enough that the timeout cannot be what ends the transfer.
  request.timeout_s = 60;
  // The event may be set before the transfer begins or while it waits, and both must give
  // Cancelled.
  std::thread canceller([&] { cancel.set(); });
  // There is no callback here that could return false, so the event alone can stop this stream.
  EXPECT_EQ(kind_of([&] { http.get_stream(request, 1000, nullptr); }), HttpErrorKind::Cancelled);
  canceller.join();
}

// The callback's own exception must keep its type. Turned into an HttpError, a full disk on the
// caller's side would look like a network failure.
TEST_F(NativeHttpTest, ExceptionFromTheBlockCallbackComesOutUnchanged) {
  LoopbackHttpServer server([&](const ReceivedRequest&, LoopbackConnection& connection) {
    connection.send(http_answer(200, {}, pattern(5000)));
  });
  HttpRequest request;
  request.url = server.url("/f");
  EXPECT_THROW(http.get_stream(request, 1000,
                               [](auto, auto, auto) -> bool { throw std::logic_error("disque"); }),
               std::logic_error);
}

TEST_F(NativeHttpTest, FailuresHaveTheirKind) {
  LoopbackHttpServer server([](const ReceivedRequest& request, LoopbackConnection& connection) {
    if (request.target == "/slow") {
      connection.hold();
    } else if (request.target == "/garbage") {
      connection.send("garbage and more garbage\r\n\r\n");
    } else if (request.target == "/nothing") {
      // closes without a byte
    } else if (request.target == "/huge") {
      connection.send(http_answer(200, {}, std::string(70'000, 'z')));
    }
  });
  HttpRequest slow;
  slow.url = server.url("/slow");
  slow.timeout_s = 0.3;
  HttpRequest huge;
  huge.url = server.url("/huge");
  // The body of 70,000 bytes is over this limit of 65,536, so the request must fail instead of
  // returning a shortened body.
  huge.max_body_bytes = 65'536;
  HttpRequest stalled_stream;
  stalled_stream.url = server.url("/slow");
  // The server sends nothing at all for this path, not even a status line, so a stream's timeout
  // has to cover the wait for the answer as well.
  stalled_stream.timeout_s = 0.5;

  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
  struct Case {
    const char* name;
    std::function<void()> call;
    HttpErrorKind kind;
  };
  // Each row must give exactly its kind on both backends. A file address needs a refusal by the
  // client itself, since libcurl is able to read such addresses.
  const Case cases[] = {
      {"refused", [&] { http.get(refused + "/api/tags", {}, 2); },
       HttpErrorKind::ConnectionRefused},
      {"slow", [&] { http.send(slow); }, HttpErrorKind::Timeout},
      {"stalled stream", [&] { http.get_stream(stalled_stream, 10, nullptr); },
       HttpErrorKind::Timeout},
      {"garbage", [&] { http.get(server.url("/garbage"), {}, 5); }, HttpErrorKind::BadResponse},
      {"nothing", [&] { http.get(server.url("/nothing"), {}, 5); }, HttpErrorKind::BadResponse},
      {"too large", [&] { http.send(huge); }, HttpErrorKind::TooLarge},
      {"not http", [&] { http.get("file:///etc/passwd", {}, 5); }, HttpErrorKind::InvalidRequest},
      {"header injection",
       [&] {
         // Sent as it is, the line break inside the value would start a second header, X-B, so the
         // request is refused as invalid.
         http.get(server.url("/x"), {{"X-A", "1\r\nX-B: 2"}}, 5);
       },
       HttpErrorKind::InvalidRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kind_of(c.call), c.kind);
  }
}

TEST_F(NativeHttpTest, ErrorTextsNameTheAddress) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/api/tags";
  try {
    http.get(url, {}, 2);
    FAIL();
  } catch (const HttpError& error) {
    EXPECT_NE(std::string(error.what()).find(url), std::string::npos) << error.what();
    // The text must also say that the connection was refused, so a rewording in the client has to
    // keep this word.
    EXPECT_NE(std::string(error.what()).find("refusée"), std::string::npos) << error.what();
  }
}

// Each thread asks for paths of its own and the server echoes them, so an answer given to the
// wrong thread shows at once: /t3/5 must come back as "echo /t3/5".
TEST_F(NativeHttpTest, ManyThreadsShareOneClient) {
  LoopbackHttpServer server([](const ReceivedRequest& request, LoopbackConnection& connection) {
    connection.send(http_answer(200, {}, "echo " + request.target));
  });
  constexpr int THREADS = 8;
  constexpr int EACH = 12;
  std::vector<std::thread> threads;
  // Has its full size before the threads start, and each of them writes only its own element, so
  // no lock is needed.
  std::vector<int> good(THREADS, 0);
  for (int t = 0; t < THREADS; ++t) {
    // The thread number is captured by value, because the loop goes on changing t while the
    // threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) {
        std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        HttpResponse response = http.get(server.url(path), {}, 10);
        if (response.status == 200 && response.body == "echo " + path) ++good[t];
      }
    });
  }
  // All the threads must have ended before the counts are read and before the server they use is
  // destroyed.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(good[t], EACH) << "thread " << t;
}

}  // namespace
}  // namespace quorix
