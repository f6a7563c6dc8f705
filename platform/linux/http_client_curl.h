#pragma once
// HttpClient over libcurl.
//
// The constructor performs libcurl's process-wide initialisation (reference-counted by the
// library, undone by the destructor): build the client at start-up, before other threads use
// libcurl, and keep it for the program's life. Each request then runs on its own easy handle,
// so any number of threads may call the client at once.
//
// Addresses on the loopback interface never go through a proxy from the environment: the local
// language-model server must be reached directly.
#include "platform/http_client.h"

namespace quorix {

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

 protected:
  bool perform_impl(const HttpRequest& request, bool total_timeout,
                    const TransferSink& sink) override;
};

}  // namespace quorix
