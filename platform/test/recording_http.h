#pragma once
// HTTP for tests: requests are recorded and answered from a script, without any network.
// A request that nothing in the script answers fails as if nothing listened at the address.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace quorix {

struct ScriptedHttpReply {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  // The body as a backend would hand it over, in these pieces; empty: `body` in one piece.
  std::vector<std::string> pieces;
  // The connection ends after what was handed over, before the announced length.
  bool cut_short = false;
  // Fail with this instead of answering (nothing of the body is handed over).
  std::optional<HttpErrorKind> failure;
  std::string failure_text;
  // Runs first, on the caller's thread (to block, count or check the request).
  std::function<void(const HttpRequest&)> before;

  static ScriptedHttpReply ok(std::string body, HttpHeaders headers = {}, int status = 200);
  static ScriptedHttpReply fail(HttpErrorKind kind, std::string text);
};

struct RecordedHttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;
  std::string body;
  double timeout_s = 0.0;
  bool streamed = false;  // through get_stream()
};

class RecordingHttpClient final : public HttpClient {
 public:
  // Answers the next `times` requests for `method` and `url` (0: all of them) with `reply`;
  // replies for the same address are used in the order they were scripted.
  void script(HttpMethod method, const std::string& url, ScriptedHttpReply reply, int times = 1);
  std::vector<RecordedHttpRequest> requests() const;
  void clear();

 protected:
  bool perform_impl(const HttpRequest& request, bool total_timeout,
                    const TransferSink& sink) override;

 private:
  struct Entry {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    ScriptedHttpReply reply;
    int remaining = 1;  // 0: forever
  };
  mutable std::mutex mutex_;
  std::deque<Entry> script_;
  std::vector<RecordedHttpRequest> requests_;
};

}  // namespace quorix
