#include "platform/windows/winhttp_client.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/windows/basics/wide_text.h"

namespace quorix {

namespace {

using windows::to_utf8;
using windows::to_wide;

constexpr DWORD READ_BYTES = 64 * 1024;
constexpr DWORD MAX_REDIRECTS = 10;

// One request in WinHTTP's asynchronous mode. Each operation is started by the calling
// thread and completed by WinHTTP's callback; the calling thread waits for the completion,
// watching the time-out and the cancel event meanwhile, and closes the request handle when it
// is done or gives up. WinHTTP may finish an operation, and call back, after the handle is
// closed (Wine does so for a read in progress): the object is owned by both, and whichever
// lets go last (the caller, or WinHTTP once it reports the handle closing) deletes it. The read
// buffer lives here for the same reason.
class AsyncRequest {
 public:
  static AsyncRequest* create(const HttpRequest& request, bool total_timeout) {
    return new AsyncRequest(request, total_timeout);
  }
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  // Takes the request handle: from now on its callbacks come here. False when WinHTTP refused;
  // the caller still owns the handle then.
  bool attach(HINTERNET handle) {
    AsyncRequest* self = this;
    if (WinHttpSetStatusCallback(
            handle, &AsyncRequest::callback,
            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
            0) == WINHTTP_INVALID_STATUS_CALLBACK ||
        !WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &self, sizeof self)) {
      return false;
    }
    handle_ = handle;
    owners_.fetch_add(1);  // WinHTTP's share, given back when the handle closes
    return true;
  }

  // The caller lets go: the handle is closed (which ends what is in progress, sooner or later)
  // and the object goes once WinHTTP has let go too.
  void release() {
    if (handle_) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
    drop();
  }

  HINTERNET handle() const { return handle_; }
  std::string& buffer() { return buffer_; }

  // Before an operation is started.
  void expect() {
    std::lock_guard lock(mutex_);
    completed_ = false;
    error_ = 0;
    bytes_ = 0;
  }

  enum class Outcome { Done, Failed, TimedOut, Cancelled };
  // Waits for the operation started after expect(); the error code of a failure in error().
  // Without a total time-out, each operation has the whole time-out to itself.
  Outcome wait() {
    const auto deadline = total_timeout_ ? deadline_ : std::chrono::steady_clock::now() + timeout_;
    std::unique_lock lock(mutex_);
    while (!completed_) {
      if (cancel_ && cancel_->is_set()) return Outcome::Cancelled;
      if (std::chrono::steady_clock::now() >= deadline) return Outcome::TimedOut;
      // The cancel event cannot wake this wait: it is looked at every 50 ms.
      changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return error_ == 0 ? Outcome::Done : Outcome::Failed;
  }
  DWORD error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }
  DWORD bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  AsyncRequest(const HttpRequest& request, bool total_timeout)
      : cancel_(request.cancel),
        total_timeout_(total_timeout),
        timeout_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(request.timeout_s))) {
    deadline_ = std::chrono::steady_clock::now() + timeout_;
  }
  ~AsyncRequest() = default;

  void drop() {
    if (owners_.fetch_sub(1) == 1) delete this;
  }

  static void CALLBACK callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD info_length) {
    auto* self = reinterpret_cast<AsyncRequest*>(context);
    if (!self) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
      self->drop();  // the last callback of the handle
      return;
    }
    {
      std::lock_guard lock(self->mutex_);
      switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
          break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
          self->bytes_ = *static_cast<DWORD*>(info);
          break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
          self->bytes_ = info_length;
          break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
          self->error_ = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
          if (self->error_ == 0) self->error_ = ERROR_WINHTTP_INTERNAL_ERROR;
          break;
        default:
          return;
      }
      self->completed_ = true;
    }
    self->changed_.notify_all();
  }

  const Event* cancel_;
  const bool total_timeout_;
  const std::chrono::steady_clock::duration timeout_;
  std::chrono::steady_clock::time_point deadline_;
  HINTERNET handle_ = nullptr;
  std::atomic<int> owners_{1};  // the caller, and WinHTTP while the handle is open
  std::string buffer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool completed_ = false;
  DWORD error_ = 0;
  DWORD bytes_ = 0;
};

struct InternetHandle {
  HINTERNET handle = nullptr;
  ~InternetHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

// The raw header block ("HTTP/1.1 200 OK\r\nName: value\r\n...") as name/value pairs.
HttpHeaders parse_headers(std::string_view raw) {
  HttpHeaders headers;
  bool first = true;
  while (!raw.empty()) {
    std::size_t end = raw.find("\r\n");
    std::string_view line = raw.substr(0, end);
    raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 2);
    if (first) {
      first = false;
      continue;  // the status line
    }
    if (line.empty()) continue;
    const auto trim = [](std::string_view text) {
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      return text;
    };
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().second += ' ';
      headers.back().second += trim(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    headers.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
  }
  return headers;
}

HttpFailure failure_of(DWORD code, bool head_received, bool loopback) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return HttpFailure::HostNotFound;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      // On the loopback interface nothing is in between: a failed connection is a refusal.
      return loopback ? HttpFailure::Refused : HttpFailure::CannotConnect;
    case ERROR_WINHTTP_TIMEOUT:
      return HttpFailure::Timeout;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return HttpFailure::Tls;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_REDIRECT_FAILED:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
      return HttpFailure::BadResponse;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      // Closed before any answer came: what came back is not HTTP at all.
      return head_received ? HttpFailure::Broken : HttpFailure::BadResponse;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return HttpFailure::BadAddress;
    default:
      return HttpFailure::Other;
  }
}

HttpError error_for(DWORD code, const HttpRequest& request, bool head_received, bool loopback) {
  return http_failure_error(failure_of(code, head_received, loopback), request,
                            windows::error_text(code));
}

}  // namespace

WinHttpClient::WinHttpClient() {
  // No user agent: none is sent unless the caller gives one. Asynchronous: an operation in
  // progress can then be ended by the thread that waits for it.
  session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!session_) {
    // Systems before Windows 8.1 know only the proxy set with netsh.
    session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (!session_) throw HttpError(HttpErrorKind::Other, "Initialisation de WinHTTP impossible");
  DWORD redirects = MAX_REDIRECTS;
  WinHttpSetOption(session_, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                   sizeof redirects);
}

WinHttpClient::~WinHttpClient() {
  WinHttpCloseHandle(session_);
}

bool WinHttpClient::perform_impl(const HttpRequest& request, bool total_timeout,
                                 const TransferSink& sink) {
  const std::wstring url = to_wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      !parts.lpszHostName || parts.dwHostNameLength == 0) {
    throw http_failure_error(HttpFailure::BadAddress, request);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const bool loopback = is_loopback_host(to_utf8(host));

  InternetHandle connection;
  connection.handle = WinHttpConnect(session_, host.c_str(), parts.nPort, 0);
  if (!connection.handle) throw error_for(GetLastError(), request, false, loopback);

  const wchar_t* verb = request.method == HttpMethod::Post ? L"POST" : L"GET";
  HINTERNET h =
      WinHttpOpenRequest(connection.handle, verb, target.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (!h) throw error_for(GetLastError(), request, false, loopback);
  AsyncRequest* async = AsyncRequest::create(request, total_timeout);
  struct Release {
    AsyncRequest* async;
    ~Release() { async->release(); }
  } release{async};
  if (!async->attach(h)) {
    const DWORD code = GetLastError();
    WinHttpCloseHandle(h);
    throw error_for(code, request, false, loopback);
  }

  bool head_received = false;
  const auto fail = [&](DWORD code) { return error_for(code, request, head_received, loopback); };
  // Waits for the operation just started (true when it was started).
  const auto finish = [&](BOOL started) {
    if (!started) throw fail(GetLastError());
    switch (async->wait()) {
      case AsyncRequest::Outcome::Done:
        return;
      case AsyncRequest::Outcome::Failed:
        throw fail(async->error());
      case AsyncRequest::Outcome::TimedOut:
        throw fail(ERROR_WINHTTP_TIMEOUT);
      case AsyncRequest::Outcome::Cancelled:
        throw http_failure_error(HttpFailure::Cancelled, request);
    }
  };

  // Each phase may take the whole time-out; a total one is watched while waiting.
  const int timeout_ms = static_cast<int>(std::max(1L, std::lround(request.timeout_s * 1000.0)));
  WinHttpSetTimeouts(h, timeout_ms, timeout_ms, timeout_ms, timeout_ms);
  if (loopback) {
    WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
  }

  std::wstring header_lines;
  for (const auto& [name, value] : request.headers) {
    header_lines += to_wide(name) + L": " + to_wide(value) + L"\r\n";
  }
  if (!header_lines.empty() &&
      !WinHttpAddRequestHeaders(h, header_lines.c_str(), static_cast<DWORD>(header_lines.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    throw fail(GetLastError());
  }
  const bool post = request.method == HttpMethod::Post;
  const DWORD body_size = post ? static_cast<DWORD>(request.body.size()) : 0;
  async->expect();
  finish(WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            post ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA,
                            body_size, body_size, 0));
  async->expect();
  finish(WinHttpReceiveResponse(h, nullptr));
  head_received = true;

  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                           WINHTTP_NO_HEADER_INDEX)) {
    throw error_for(ERROR_WINHTTP_INVALID_SERVER_RESPONSE, request, false, loopback);
  }
  // No status line at all (some stacks take such an answer for the oldest form of HTTP).
  if (status < 100 || status > 999) {
    throw error_for(ERROR_WINHTTP_INVALID_SERVER_RESPONSE, request, false, loopback);
  }
  DWORD raw_size = 0;
  WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                      &raw_size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw_headers(raw_size / sizeof(wchar_t), L'\0');
  if (raw_size > 0 &&
      WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                          raw_headers.data(), &raw_size, WINHTTP_NO_HEADER_INDEX)) {
    raw_headers.resize(raw_size / sizeof(wchar_t));
  } else {
    raw_headers.clear();
  }
  const HttpHeaders headers = parse_headers(to_utf8(raw_headers));
  std::optional<std::uint64_t> announced;
  if (auto length = find_header(headers, "Content-Length")) {
    try {
      std::size_t used = 0;
      const unsigned long long value = std::stoull(*length, &used);
      if (used == length->size()) announced = value;
    } catch (...) {
      // Not a number: no announced length.
    }
  }
  sink.on_head(static_cast<int>(status), headers);

  std::string& buffer = async->buffer();
  std::uint64_t received = 0;
  while (true) {
    // Waiting is done while asking what is there; reading then takes only that, at once.
    async->expect();
    try {
      finish(WinHttpQueryDataAvailable(h, nullptr));
    } catch (const HttpError& error) {
      // The server closed before the announced end: the caller words the shortfall.
      if (error.kind() == HttpErrorKind::ConnectionFailed && announced && received < *announced) {
        return false;
      }
      throw;
    }
    const DWORD available = std::min(async->bytes(), READ_BYTES);
    if (available == 0) break;
    buffer.resize(available);
    async->expect();
    finish(WinHttpReadData(h, buffer.data(), available, nullptr));
    const DWORD got = async->bytes();
    if (got == 0) break;
    received += got;
    sink.on_data(std::string_view(buffer.data(), got));
  }
  return !announced || received >= *announced;
}

}  // namespace quorix
