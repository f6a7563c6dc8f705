// The download routine: what it asks for, the length check, the three tries and their waits,
// and the same over the real HTTP client against a loopback server.
#include "maintenance/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "native_backends.h"
#include "platform/platform_texts.h"
#include "platform/test/recording_http.h"
#include "support/clock.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"
#include "tests/platform/loopback_http_server.h"

namespace quorix::maintenance {
namespace {

// Runs _download_file_with_retry from two sides and checks the megabyte rounding of the progress
// text. DownloadTest scripts replies into a RecordingHttpClient, then compares the file on disk,
// the recorded requests, the progress calls and the waits noted by a FakeClock.
// DownloadOverCurlTest sends the same routine through the native client to a loopback server that
// picks its answer by path. A reply has to be scripted before the download that uses it.
const std::string URL = "https://models.example/model.zip";

// One progress call as the callback got it, with a null total when no length was announced. The
// defaulted comparison lets EXPECT_EQ check a whole sequence of calls at once.
struct Chunk {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  bool operator==(const Chunk&) const = default;
};

// GoogleTest builds a new fixture for each test, so replies, waits and chunks start empty; a test
// that loops over several cases has to reset them itself.
class DownloadTest : public ::testing::Test {
 protected:
  // Runs the routine with blocks of 4 bytes, keeping every progress call.
  void download(const HttpHeaders& headers = {}) {
    _download_file_with_retry(http_, clock_, URL, dest_, headers, DOWNLOAD_TIMEOUT_S,
                              DOWNLOAD_MAX_RETRIES, 4,
                              [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                                chunks_.push_back({done, total});
                              });
  }

  RecordingHttpClient http_;
  FakeClock clock_;
  test::TempDir dir_;
  std::filesystem::path dest_ = dir_ / "model.zip";
  std::vector<Chunk> chunks_;
};

TEST_F(DownloadTest, StreamsTheBodyWithIdentityEncodingAndProgress) {
  http_.script(HttpMethod::Get, URL,
               ScriptedHttpReply::ok("0123456789", {{"Content-Length", "10"}}));
  // The old file is longer than the 10-byte body, so writing without truncating would leave its
  // tail behind and fail the comparison.
  test::write_text(dest_, "old content that is longer than the new one");
  download();
  EXPECT_EQ(test::read_text(dest_), "0123456789");
  EXPECT_EQ(chunks_, (std::vector<Chunk>{{4, 10}, {8, 10}, {10, 10}}));
  ASSERT_EQ(http_.requests().size(), 1u);
  const RecordedHttpRequest request = http_.requests()[0];
  EXPECT_TRUE(request.streamed);
  // Written as a number, so that a change to DOWNLOAD_TIMEOUT_S, which download() passes on, shows
  // up here.
  EXPECT_EQ(request.timeout_s, 30.0);
  EXPECT_EQ(find_header(request.headers, "User-Agent"), "Mozilla/5.0");
  EXPECT_EQ(find_header(request.headers, "Accept-Encoding"), "identity");
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(DownloadTest, CallerHeadersReplaceTheDefaults) {
  http_.script(HttpMethod::Get, URL, ScriptedHttpReply::ok("x"));
  // The name differs from the default one only by case, so replacing the default requires a
  // comparison that ignores case.
  download({{"user-agent", "Quorix"}, {"Authorization", "Bearer t"}});
  const HttpHeaders headers = http_.requests()[0].headers;
  // Both spellings are counted because find_header gives a single value and would not reveal a
  // default sent beside the caller's header.
  int user_agents = 0;
  for (const auto& [name, value] : headers)
    user_agents += (name == "User-Agent" || name == "user-agent");
  EXPECT_EQ(user_agents, 1);
  EXPECT_EQ(find_header(headers, "User-Agent"), "Quorix");
  EXPECT_EQ(find_header(headers, "Authorization"), "Bearer t");
}

TEST_F(DownloadTest, WithoutLengthNothingIsCheckedAndTotalIsNull) {
  http_.script(HttpMethod::Get, URL, ScriptedHttpReply::ok("abcdef"));
  download();
  EXPECT_EQ(test::read_text(dest_), "abcdef");
  // Six bytes arrive as a block of 4 and a block of 2.
  EXPECT_EQ(chunks_, (std::vector<Chunk>{{4, std::nullopt}, {6, std::nullopt}}));
}

// Every kind of failed try is tried three times with the waits 1.5 s and 3 s, leaves no file,
// and ends with the last try's error.
TEST_F(DownloadTest, ThreeTriesThenTheLastError) {
  ScriptedHttpReply short_body = ScriptedHttpReply::ok("012345", {{"Content-Length", "10"}});
  short_body.cut_short = true;
  // Too many bytes fail like too few: 12 received for 10 announced gives the same kind of text.
  ScriptedHttpReply long_body = ScriptedHttpReply::ok("0123456789ab", {{"Content-Length", "10"}});
  const std::pair<ScriptedHttpReply, std::string> cases[] = {
      {short_body, download_incomplete_text(6, 10)},
      {long_body, download_incomplete_text(12, 10)},
      {ScriptedHttpReply::ok("Not Found", {}, 404), http_status_failure_text(404, URL)},
      {ScriptedHttpReply::fail(HttpErrorKind::Timeout, "Délai dépassé"), "Délai dépassé"},
  };
  for (const auto& [reply, text] : cases) {
    SCOPED_TRACE(text);
    // The client and the chunk list outlive each turn of the loop; without this, the counts of 3
    // below would include the previous case.
    http_.clear();
    chunks_.clear();
    FakeClock clock;
    http_.script(HttpMethod::Get, URL, reply, 3);
    try {
      // The 2 counts the retries after the first try, hence three requests but only two waits.
      _download_file_with_retry(http_, clock, URL, dest_, {}, 30.0, 2, 4,
                                [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                                  chunks_.push_back({done, total});
                                });
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), text);
    }
    EXPECT_EQ(http_.requests().size(), 3u);
    EXPECT_EQ(clock.sleeps(), (std::vector<double>{1.5, 3.0}));
    EXPECT_FALSE(std::filesystem::exists(dest_));
    // Each try counts from zero again: three tries that got a body each start at 4 bytes.
    if (!chunks_.empty()) {
      // The first block of each try reports 4. Had the count carried on from a previous try's 6
      // bytes, the next report would be 10 and the 4 would appear only once.
      EXPECT_EQ(std::count_if(chunks_.begin(), chunks_.end(),
                              [](const Chunk& chunk) { return chunk.downloaded == 4; }),
                3);
    }
  }
}

TEST_F(DownloadTest, AFailedTryIsFollowedByAFreshOne) {
  ScriptedHttpReply cut = ScriptedHttpReply::ok("0123", {{"Content-Length", "10"}});
  cut.cut_short = true;
  // Replies for the same URL are used in the order they were scripted: the cut one first, then the
  // whole one.
  http_.script(HttpMethod::Get, URL, cut);
  http_.script(HttpMethod::Get, URL,
               ScriptedHttpReply::ok("0123456789", {{"Content-Length", "10"}}));
  download();
  EXPECT_EQ(test::read_text(dest_), "0123456789");
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{1.5}));
  // The first 4 belongs to the failed try; the second try starts over, so the same entry appears
  // twice.
  EXPECT_EQ(chunks_, (std::vector<Chunk>{{4, 10}, {4, 10}, {8, 10}, {10, 10}}));
}

TEST_F(DownloadTest, AFailingCallbackFailsTheTry) {
  // With a count of 0, this one reply answers both tries.
  http_.script(HttpMethod::Get, URL, ScriptedHttpReply::ok("0123456789"), 0);
  int calls = 0;
  EXPECT_THROW(_download_file_with_retry(http_, clock_, URL, dest_, {}, 30.0, 1, 4,
                                         [&](std::uint64_t, std::optional<std::uint64_t>) {
                                           ++calls;
                                           // The exception is thrown on the first block, so a try
                                           // never reaches its second one; after the last try it
                                           // comes out to the caller with its type kept.
                                           throw std::runtime_error("page fermée");
                                         }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);  // one block per try, two tries
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{1.5}));
  EXPECT_FALSE(std::filesystem::exists(dest_));
}

TEST_F(DownloadTest, ADestinationThatCannotBeWrittenFailsClearly) {
  http_.script(HttpMethod::Get, URL, ScriptedHttpReply::ok("x"), 0);
  try {
    // The folder "missing" is never created, so the file cannot be opened whatever the server
    // answers.
    _download_file_with_retry(http_, clock_, URL, dir_ / "missing" / "f.zip");
    ADD_FAILURE() << "no failure";
  } catch (const DownloadError& error) {
    EXPECT_EQ(error.what(), cannot_write_file_text(path_to_utf8(dir_ / "missing" / "f.zip")));
  }
}

TEST(MegabytesText, NearestWithHalvesToEven) {
  EXPECT_EQ(format_megabytes(0), "0");
  // A megabyte is 1048576 bytes here, so 524288 is exactly half and goes to the even 0, while one
  // more byte tips it to 1.
  EXPECT_EQ(format_megabytes(524288), "0");  // 0.5
  EXPECT_EQ(format_megabytes(524289), "1");
  EXPECT_EQ(format_megabytes(3 * 524288), "2");  // 1.5
  // This is the case that tells the rule apart from rounding halves up, which would give 3; 1.5
  // gives 2 either way.
  EXPECT_EQ(format_megabytes(5 * 524288), "2");  // 2.5
  EXPECT_EQ(download_progress_text(41u << 20, 1468006400), "Téléchargement... 41 / 1400 Mo");
}

// The real client against a loopback server: redirects, identity encoding, a connection that
// closes early, a body without length.
class DownloadOverCurlTest : public ::testing::Test {
 protected:
  test::NativeHttpClient http_;
  // Connections are real but waits are not: the 4.5 s of retry delay are noted, not slept.
  FakeClock clock_;
  test::TempDir dir_;
  std::filesystem::path dest_ = dir_ / "f.bin";
};

TEST_F(DownloadOverCurlTest, RedirectsIdentityShortBodiesAndNoLength) {
  const std::string body(300000, 'q');
  // The server has to answer while the test is blocked in the download, so the counter is touched
  // from another thread and must be atomic.
  std::atomic<int> short_tries{0};
  test::LoopbackHttpServer server([&](const test::ReceivedRequest& request,
                                      test::LoopbackConnection& connection) {
    if (request.target == "/moved") {
      connection.send(test::http_answer(302, {{"Location", "/file"}}, ""));
    } else if (request.target == "/file") {
      connection.send(test::http_answer(200, {}, body));
    } else if (request.target == "/short") {
      ++short_tries;
      connection.send(test::http_answer(200, {{"Content-Length", "1000"}}, "").append(400, 's'));
    } else if (request.target == "/nolength") {
      // Without a length, only the end of the connection marks the end of the body.
      connection.send(test::http_answer(200, {}, "sans longueur", /*with_length=*/false));
    } else {
      connection.send(test::http_answer(404, {}, "absent"));
    }
  });

  std::uint64_t last = 0;
  _download_file_with_retry(http_, clock_, server.url("/moved"), dest_, {}, 5.0, 2,
                            DOWNLOAD_CHUNK_BYTES,
                            [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                              // Checked on every call, so the redirect's own empty answer must not
                              // be reported as progress.
                              EXPECT_EQ(total, body.size());
                              last = done;
                            });
  EXPECT_EQ(test::read_text(dest_), body);
  EXPECT_EQ(last, body.size());
  const auto received = server.requests();
  // One request for /moved and one for /file; the headers are read from the second to show that
  // they survive the redirect.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(find_header(received[1].headers, "Accept-Encoding"), "identity");
  EXPECT_EQ(find_header(received[1].headers, "User-Agent"), "Mozilla/5.0");

  _download_file_with_retry(http_, clock_, server.url("/nolength"), dest_);
  EXPECT_EQ(test::read_text(dest_), "sans longueur");

  try {
    _download_file_with_retry(http_, clock_, server.url("/short"), dest_, {}, 5.0);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& error) {
    EXPECT_EQ(error.what(), download_incomplete_text(400, 1000));
  }
  EXPECT_EQ(short_tries.load(), 3);
  // The file from the /nolength download stood at this path, so a failed download also removes
  // what was there before.
  EXPECT_FALSE(std::filesystem::exists(dest_));
  // The clock is shared by all three downloads, so exactly two waits also shows that the first two
  // succeeded at once.
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{1.5, 3.0}));
}

}  // namespace
}  // namespace quorix::maintenance
