/*
 * Carries out the two installer steps by handing each to something supplied from outside: the
 * download to the shared retrying routine, the signature to the caller's callback.
 */
#include "app/ollama_installer.h"

#include "maintenance/download.h"

namespace quorix {

DownloadingOllamaInstaller::DownloadingOllamaInstaller(HttpClient& http, Clock& clock,
                                                       TrustCheck trusted)
    : http_(http), clock_(clock), trusted_(std::move(trusted)) {}

void DownloadingOllamaInstaller::download_impl(const std::string& url,
                                               const std::filesystem::path& target,
                                               const Progress& on_chunk, const Event& cancel) {
  maintenance::_download_file_with_retry(
      http_, clock_, url, target, {}, maintenance::DOWNLOAD_TIMEOUT_S,
      maintenance::DOWNLOAD_MAX_RETRIES, maintenance::DOWNLOAD_CHUNK_BYTES, on_chunk, &cancel);
}

// The emptiness test must stay on the left of the &&: calling an empty std::function throws
// std::bad_function_call instead of answering false.
bool DownloadingOllamaInstaller::signature_trusted_impl(const std::filesystem::path& file) {
  // No check at all is a refusal: a downloaded program is never started unchecked.
  return trusted_ && trusted_(file);
}

}  // namespace quorix
