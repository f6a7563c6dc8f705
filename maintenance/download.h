#pragma once
// The one download routine of the program: models, the speech engine and its voices, the
// language-model server's installer. The body is streamed into a file in blocks, its length is
// checked against the announced one, and a failed try starts again from the beginning (a
// partial file is never resumed) after a short wait.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "maintenance/maintenance_texts.h"
#include "platform/http_client.h"
#include "support/clock.h"
#include "support/event.h"

namespace quorix::maintenance {

inline constexpr double DOWNLOAD_TIMEOUT_S = 30.0;
inline constexpr int DOWNLOAD_MAX_RETRIES = 2;
inline constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 262144;
inline constexpr const char* DOWNLOAD_USER_AGENT = "Mozilla/5.0";

// After every block written: bytes written so far in this try, and the announced length
// (nothing when the server gave none). An exception thrown here fails the try.
using DownloadProgress =
    std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// A failure that is not the HTTP client's own (a short body, a file that cannot be written).
class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes as whole mebibytes for the progress texts: nearest integer, halves to even.
std::string format_megabytes(std::uint64_t bytes);

// Downloads `url` into `dest_path`, replacing its content. Headers: "User-Agent: Mozilla/5.0",
// then `headers` (which may replace it); the body is asked for without content encoding, and
// redirects are followed. `timeout_s` bounds connecting and every wait for data. Tries
// max_retries + 1 times; after failed try k the file is deleted and, when a try remains, the
// routine waits 1.5 × k s on `clock`. Returns when the file is complete; otherwise throws the
// last try's error (HttpError, DownloadError, or what `on_chunk` threw). Setting `cancel` ends
// the transfer and the waits soon (the file is deleted).
void _download_file_with_retry(
    HttpClient& http, Clock& clock, const std::string& url, const std::filesystem::path& dest_path,
    const HttpHeaders& headers = {}, double timeout_s = DOWNLOAD_TIMEOUT_S,
    int max_retries = DOWNLOAD_MAX_RETRIES, std::size_t chunk_size = DOWNLOAD_CHUNK_BYTES,
    const DownloadProgress& on_chunk = {}, const Event* cancel = nullptr);

}  // namespace quorix::maintenance
