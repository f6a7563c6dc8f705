/*
 * Streams an HTTP body into a file and repeats the whole transfer when a try fails.
 * _download_file_with_retry builds one request for all tries and passes it to download_once, which
 * reports failure only by throwing. The retry loop keeps the latest exception, deletes the file,
 * then waits for another try or rethrows.
 */
#include "maintenance/download.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>
#include <system_error>

#include "maintenance/maintenance_texts.h"
#include "support/path_text.h"

namespace quorix::maintenance {

namespace {

bool same_header_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for negative values, which a plain char
           // above 127 can have.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The default headers with the caller's on top: a caller's header replaces a default of the
// same name.
HttpHeaders request_headers(const HttpHeaders& extra) {
  HttpHeaders out = {{"User-Agent", DOWNLOAD_USER_AGENT}, {"Accept-Encoding", "identity"}};
  for (const auto& header : extra) {
    auto same = [&](const auto& pair) { return same_header_name(pair.first, header.first); };
    // Only defaults are in the list at this point, so a caller's "user-agent" removes
    // "User-Agent", while two caller headers of the same name both stay.
    out.erase(std::remove_if(out.begin(), out.end(), same), out.end());
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

void remove_quietly(const std::filesystem::path& path) {
  // The error-code overload does not throw on a failed deletion, which would otherwise replace the
  // download's own error.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void download_once(HttpClient& http, const HttpRequest& request,
                   const std::filesystem::path& dest_path, std::size_t chunk_size,
                   const DownloadProgress& on_chunk) {
  std::ofstream file(dest_path, std::ios::binary | std::ios::trunc);
  if (!file) {
    throw DownloadError(cannot_write_file_text(path_to_utf8(dest_path)));
  }
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  auto on_block = [&](std::string_view block, std::uint64_t,
                      std::optional<std::uint64_t> announced) {
    total = announced;
    file.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!file) {
      throw DownloadError(write_failed_disk_full_text(path_to_utf8(dest_path)));
    }
    downloaded += block.size();
    if (on_chunk) on_chunk(downloaded, total);
    return true;
  };
  HttpStreamResult result = http.get_stream(request, chunk_size, on_block);
  // Closing flushes buffered bytes, so a write error may show only here; it is tested before the
  // length check because downloaded counts bytes handed to the stream.
  file.close();
  if (!file) throw DownloadError(write_failed_text(path_to_utf8(dest_path)));
  // Taken from the final result, so the length check does not depend on a block having arrived.
  total = result.content_length;
  if (total && downloaded != *total) {
    throw DownloadError(download_incomplete_text(downloaded, *total));
  }
  if (!result.complete) {
    // A body cut short without an announced length cannot be told from a complete one, so
    // this is only reached when the backend itself saw the shortfall.
    throw DownloadError(download_incomplete_text(downloaded, total.value_or(downloaded)));
  }
}

}  // namespace

std::string format_megabytes(std::uint64_t bytes) {
  // For example, 2621440 bytes are 2.5 MiB and give "2", while 3670016 bytes are 3.5 MiB and give
  // "4".
  const double mebibytes = static_cast<double>(bytes) / 1048576.0;
  // nearbyint rounds halves to even in the default rounding mode.
  return std::to_string(static_cast<long long>(std::nearbyint(mebibytes)));
}

void _download_file_with_retry(HttpClient& http, Clock& clock, const std::string& url,
                               const std::filesystem::path& dest_path, const HttpHeaders& headers,
                               double timeout_s, int max_retries, std::size_t chunk_size,
                               const DownloadProgress& on_chunk, const Event* cancel) {
  HttpRequest request;
  request.url = url;
  request.headers = request_headers(headers);
  request.timeout_s = timeout_s;
  request.cancel = cancel;
  // A negative max_retries still gives one try, so last_error is set whenever the loop ends
  // without returning.
  const int tries = std::max(0, max_retries) + 1;
  std::exception_ptr last_error;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    try {
      download_once(http, request, dest_path, chunk_size, on_chunk);
      return;
    } catch (...) {
      last_error = std::current_exception();
    }
    remove_quietly(dest_path);
    if (cancel && cancel->is_set()) break;
    // With two retries the waits are 1.5 s and 3.0 s, with none after the third try. A true result
    // from sleep_s ends the tries.
    if (attempt < tries && clock.sleep_s(1.5 * attempt, cancel)) break;
  }
  std::rethrow_exception(last_error);
}

}  // namespace quorix::maintenance
