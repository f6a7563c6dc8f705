#pragma once
// What the controller uses when start-up hands it no child-process runner or HTTP client: each
// call fails with a clear message, so the features that need them report it instead of crashing.
#include "platform/http_client.h"
#include "platform/process.h"

namespace quorix {

class UnavailableProcessRunner final : public ProcessRunner {
 protected:
  std::unique_ptr<ChildProcess> start_impl(const ProcessRequest&) override {
    throw ProcessError(ProcessErrorKind::CannotStart,
                       "Lancement de programmes indisponible sur cette installation.");
  }
  void start_detached_impl(const ProcessRequest& request) override { start_impl(request); }
  std::optional<std::filesystem::path> which_impl(std::string_view) const override {
    return std::nullopt;
  }
};

class UnavailableHttpClient final : public HttpClient {
 protected:
  bool perform_impl(const HttpRequest& request, bool, const TransferSink&) override {
    throw HttpError(HttpErrorKind::Other, "Accès réseau indisponible : " + request.url);
  }
};

}  // namespace quorix
