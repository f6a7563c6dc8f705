#pragma once
// The language-model server's installer steps where the system has a trust check for programs
// (Windows): the download through the program's one download routine, and the system's
// verdict on the file's publisher signature.
#include <filesystem>
#include <functional>

#include "assistant/server_manager.h"
#include "platform/http_client.h"
#include "support/clock.h"

namespace quorix {

class DownloadingOllamaInstaller final : public assistant::OllamaInstallerSteps {
 public:
  // True only when the system accepts the file's signature.
  using TrustCheck = std::function<bool(const std::filesystem::path& file)>;
  // `http` and `clock` must outlive this object.
  DownloadingOllamaInstaller(HttpClient& http, Clock& clock, TrustCheck trusted);

 protected:
  void download_impl(const std::string& url, const std::filesystem::path& target,
                     const Progress& on_chunk, const Event& cancel) override;
  bool signature_trusted_impl(const std::filesystem::path& file) override;

 private:
  HttpClient& http_;
  Clock& clock_;
  TrustCheck trusted_;
};

}  // namespace quorix
