#pragma once
// HttpClient over WinHTTP, the system's own HTTP stack: TLS with the system's certificate
// store, the system's proxy settings, redirects followed (at most 10, never from https to
// http), bodies never decompressed behind the caller's back.
//
// The constructor opens one WinHTTP session for the program's life; each request gets its own
// connection and request handles, so any number of threads may call the client at once.
// WinHTTP has no time-out for a whole exchange and no way to be interrupted but closing the
// request: a watchdog thread does that, for a request with a total time-out or a cancel event,
// when the time runs out or the event is set.
//
// Addresses on the loopback interface never go through a proxy: the local language-model server
// must be reached directly.
#include "platform/http_client.h"

namespace quorix {

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient();
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

 protected:
  bool perform_impl(const HttpRequest& request, bool total_timeout,
                    const TransferSink& sink) override;

 private:
  void* session_ = nullptr;  // HINTERNET
};

}  // namespace quorix
