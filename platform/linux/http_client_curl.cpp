/*
 * Performs one blocking HTTP exchange and streams the answer into the caller's sink. perform_impl
 * keeps the state of the request in a Transfer on its stack, and libcurl hands that back to the
 * header, body and progress callbacks while curl_easy_perform runs. Header lines are gathered
 * first; status and headers reach on_head just before the first body bytes, or after the transfer
 * when no body came. The outcome is then sorted in a fixed order: an exception of the sink, an
 * answer received whole or cut short, a cancellation, and last a libcurl code turned into an
 * HttpFailure.
 */
#include "platform/linux/http_client_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <memory>

namespace quorix {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What the C callbacks share with perform_impl for one request.
struct Transfer {
  CURL* easy = nullptr;
  const HttpRequest* request = nullptr;
  const std::function<void(int, const HttpHeaders&)>* on_head = nullptr;
  const std::function<void(std::string_view)>* on_data = nullptr;
  HttpHeaders headers;  // of the response being received
  bool head_sent = false;
  bool cancelled = false;
  // An exception of the sink cannot cross libcurl's C frames: it waits here until perform ends.
  std::exception_ptr failure;
};

// Both callers test head_sent first, so on_head runs at most once per request. The flag goes up
// before the sink is called and therefore holds even when on_head throws.
void send_head(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  transfer.head_sent = true;
  (*transfer.on_head)(static_cast<int>(status), transfer.headers);
}

// Returns a view into the same buffer, without copying. CR and LF are cut at the end only, where a
// raw header line carries them.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Called by libcurl with one complete header line, which has no terminating zero, hence the
// explicit length. A return value other than `length` would abort the transfer, so lines that are
// not understood are skipped and still counted as consumed.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new response begins (a redirect or an interim answer came before it).
    transfer.headers.clear();
    return length;
  }
  // A line that starts with a blank continues the previous header: "a" followed by "   b" becomes
  // "a b".
  if ((line.starts_with(' ') || line.starts_with('\t')) && !transfer.headers.empty()) {
    auto& value = transfer.headers.back().second;
    value += ' ';
    value += trim_blanks(line);
    return length;
  }
  auto colon = line.find(':');
  // The empty line that closes the headers has no colon and falls through here. Only the first
  // colon splits, so "Host: a:80" gives "Host" and "a:80"; a repeated name stays as separate
  // entries in order of arrival.
  if (colon != std::string_view::npos && colon > 0) {
    transfer.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                  std::string(trim_blanks(line.substr(colon + 1))));
  }
  return length;
}

// The first chunk sends the head. By then `headers` belongs to the final response, because libcurl
// does not deliver the body of a redirect it follows.
size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    if (!transfer.head_sent) send_head(transfer);
    (*transfer.on_data)(std::string_view(data, length));
    return length;
  } catch (...) {
    transfer.failure = std::current_exception();
    // For an empty chunk 0 would mean success, so 1 is returned instead.
    return length == 0 ? 1 : 0;  // any other count than `length` stops the transfer
  }
}

// libcurl calls this regularly, also while no data moves, so a cancellation is noticed on a silent
// connection. A non-zero result ends curl_easy_perform; a request with a null `cancel` runs to its
// end.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.request->cancel && transfer.request->cancel->is_set()) {
    transfer.cancelled = true;
    return 1;
  }
  return 0;
}

// Uses libcurl's own URL parser, so the host tested is read the way the transfer reads it. An
// address that does not parse gives false, and curl_easy_perform is left to report it.
bool is_loopback_address(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  char* host_part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host_part, 0) != CURLUE_OK || !host_part) {
    return false;
  }
  // Copied first, since host_part is memory of libcurl that must be released with curl_free.
  const std::string host(host_part);
  curl_free(host_part);
  return is_loopback_host(host);
}

// `os_errno` matters only for a failed connection, where it tells a refusal by the host from the
// other causes.
HttpFailure failure_of(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
      return os_errno == ECONNREFUSED ? HttpFailure::Refused : HttpFailure::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::Tls;
    // The address was checked to be http(s) beforehand, so an unsupported protocol here is
    // an answer that is not HTTP at all.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailure::BadResponse;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return HttpFailure::Broken;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::Cancelled;
    case CURLE_URL_MALFORMAT:
      return HttpFailure::BadAddress;
    default:
      return HttpFailure::Other;
  }
}

HttpError error_for(CURLcode code, const char* detail_buffer, long os_errno,
                    const HttpRequest& request) {
  return http_failure_error(
      failure_of(code, os_errno), request,
      detail_buffer && *detail_buffer ? detail_buffer : curl_easy_strerror(code));
}

}  // namespace

// When this throws, the destructor does not run, so curl_global_cleanup is paired only with an
// initialisation that succeeded.
CurlHttpClient::CurlHttpClient() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw HttpError(HttpErrorKind::Other, "Initialisation de libcurl impossible");
  }
}

CurlHttpClient::~CurlHttpClient() {
  curl_global_cleanup();
}

// Returns true for a complete response and false for one cut short; everything else is thrown.
bool CurlHttpClient::perform_impl(const HttpRequest& request, bool total_timeout,
                                  const TransferSink& sink) {
  Easy easy(curl_easy_init());
  if (!easy) throw HttpError(HttpErrorKind::Other, "Requête HTTP impossible (mémoire)");
  CURL* h = easy.get();

  Transfer transfer;
  transfer.easy = h;
  transfer.request = &request;
  transfer.on_head = &sink.on_head;
  transfer.on_data = &sink.on_data;
  // Zero-filled so that error_for finds an empty text, and falls back to curl_easy_strerror, when
  // libcurl writes no detail.
  char detail[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  // Signals cannot be used for time-outs in a program with threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Applies the same limit to redirects, so that a server cannot send the transfer to another
  // scheme such as file.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  if (is_loopback_address(request.url)) curl_easy_setopt(h, CURLOPT_PROXY, "");

  // 2.5 s gives 2500 ms. The floor of 1 matters because libcurl reads 0 as "use the default" or
  // "no limit": 0.0002 s rounds to 0 and becomes 1 ms.
  const long timeout_ms = std::max(1L, std::lround(request.timeout_s * 1000.0));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  if (total_timeout) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  } else {
    // No byte at all for the whole time-out ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option takes whole seconds, so the time is rounded up: 2.5 s becomes 3. Zero would
    // switch the check off, hence the minimum of 1.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(std::ceil(request.timeout_s))));
  }

  // libcurl keeps a pointer to this list without copying it, so it must live until
  // curl_easy_perform has returned.
  HeaderList list;
  auto add_header = [&](const std::string& line) {
    // Appending returns the list's first element: the same one once the list exists.
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    // A failed append leaves the existing elements untouched, and `list` still frees them.
    if (!head) throw HttpError(HttpErrorKind::Other, "Requête HTTP impossible (mémoire)");
    if (!list) list.reset(head);
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  if (request.method == HttpMethod::Post) {
    add_header("Expect:");  // send the body at once, without waiting for an interim answer
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // With an explicit size the body may contain zero bytes; libcurl would otherwise measure it
    // with strlen. The body is not copied and must stay unchanged during the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this line on_progress would not run and `cancel`
  // would have no effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  // Comes before the code is examined: a sink that threw makes libcurl report a write error, which
  // would otherwise hide the real exception behind HttpFailure::Other.
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  // A partial file means fewer bytes than announced, say 600 of 1000: the sink keeps those 600 and
  // the caller gets false.
  if (code == CURLE_OK || code == CURLE_PARTIAL_FILE) {
    // An answer without a body, such as a 204, did not pass through on_body_data, so its head is
    // sent here.
    if (!transfer.head_sent) send_head(transfer);
    return code == CURLE_OK;
  }
  if (transfer.cancelled) throw http_failure_error(HttpFailure::Cancelled, request);
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  throw error_for(code, detail, os_errno, request);
}

}  // namespace quorix
