#pragma once
// HTTP requests as the program makes them: small exchanges with a total time-out (the
// language-model server, the update manifest) and streamed downloads that hand the body over in
// blocks (models, the speech engine, installers).
//
// Thread safety: one HttpClient may be used by several threads at once; every request is
// independent of the others. A backend may need process-wide set-up in its constructor, so build
// the client once at start-up and share it.
//
// Failures are HttpError exceptions whose what() is a French text fit for the activity log.
// An error status is not a failure for send(): the caller reads `status`. It is one for
// get_stream(), as a download of an error page is never wanted.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/event.h"

namespace quorix {

// Header names and values in the order they were given or received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of header `name` (letter case ignored), or nothing.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

enum class HttpMethod { Get, Post };

enum class HttpErrorKind {
  InvalidRequest,     // not an http:// or https:// address, or a header holding a line break
  HostNotFound,       // the name did not resolve
  ConnectionRefused,  // nothing listens at the address
  ConnectionFailed,   // the host cannot be reached, or the connection broke
  Timeout,            // the time-out ran out
  Tls,                // the secure connection could not be established
  BadResponse,        // what came back is not HTTP
  Status,             // get_stream(): the server answered with an error status (400 or more)
  TooLarge,           // send(): the body exceeds max_body_bytes
  Cancelled,          // the cancel event was set, or the block callback asked to stop
  Other,
};

class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, const std::string& text, int status = 0)
      : std::runtime_error(text), kind_(kind), status_(status) {}
  HttpErrorKind kind() const { return kind_; }
  // The HTTP status for kind Status, else 0.
  int status() const { return status_; }

 private:
  HttpErrorKind kind_ = HttpErrorKind::Other;
  int status_ = 0;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;  // sent as given; no User-Agent and no Accept-Encoding unless given here
  std::string body;     // POST only
  // send(): the whole exchange, connection included, must end within this time.
  // get_stream(): connecting, and then every wait for more of the body, must each end within it.
  double timeout_s = 30.0;
  // send() only: a longer body fails with TooLarge rather than filling the memory.
  std::size_t max_body_bytes = 64u << 20;
  // Setting it from another thread ends the request soon with Cancelled.
  const Event* cancel = nullptr;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // of the final response when redirects were followed
  std::string body;
};

struct HttpStreamResult {
  int status = 0;
  HttpHeaders headers;
  std::uint64_t received_bytes = 0;
  // The announced length (Content-Length), or nothing when the server gave none (or not a number).
  std::optional<std::uint64_t> content_length;
  // False when the connection ended before the announced length: the caller decides how to word
  // the shortfall (received_bytes against content_length), so this is not an exception.
  bool complete = true;
};

// One block of a streamed body. `received` counts the bytes handed over so far, this block
// included; `total` is the announced length, if any. Return false to stop (Cancelled); an
// exception thrown here stops the transfer and leaves get_stream() unchanged.
using HttpBlockCallback = std::function<bool(std::string_view block, std::uint64_t received,
                                             std::optional<std::uint64_t> total)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // One exchange; redirects are followed. Throws HttpError (never for an error status).
  HttpResponse send(const HttpRequest& request);
  HttpResponse get(const std::string& url, const HttpHeaders& headers, double timeout_s);
  HttpResponse post(const std::string& url, const HttpHeaders& headers, std::string body,
                    double timeout_s);

  // A GET whose body goes to `on_block` in blocks of exactly `block_bytes` (the last one may be
  // shorter), as it arrives. Redirects are followed. Throws HttpError, kind Status for an error
  // status (nothing of that body is handed over).
  HttpStreamResult get_stream(const HttpRequest& request, std::size_t block_bytes,
                              const HttpBlockCallback& on_block);

 protected:
  // What a backend hands back while it performs a request.
  struct TransferSink {
    // Once, with the final status and headers, before any body byte (also for an empty body).
    std::function<void(int status, const HttpHeaders& headers)> on_head;
    // Pieces of the body of any size, in order.
    std::function<void(std::string_view bytes)> on_data;
  };
  // Performs `request` (already checked: http(s) address, no line break in headers). Exceptions
  // thrown by the sink must leave perform_impl unchanged and stop the transfer. Returns false
  // when the body ended before its announced length, true otherwise; throws HttpError for the
  // other failures. The `timeout_s` of the request is a total time-out when `total_timeout`,
  // else a limit on connecting and on each wait for data.
  virtual bool perform_impl(const HttpRequest& request, bool total_timeout,
                            const TransferSink& sink) = 0;
};

// The checks that every request passes before a backend sees it; throws InvalidRequest.
void check_http_request(const HttpRequest& request);

// Whether a URL's host names this machine's loopback interface (localhost, 127.x.x.x, [::1]; any
// case): such a request never goes through a proxy, and a refused connection there is certain.
bool is_loopback_host(std::string_view host);

// How a transfer failed, as a backend reads its library's codes. The error the caller gets, its
// kind and its text, is the same whichever backend ran the request.
enum class HttpFailure {
  HostNotFound,
  Refused,        // nothing listens at the address
  CannotConnect,  // the host cannot be reached
  Timeout,
  Tls,
  BadResponse,  // what came back is not HTTP
  Broken,       // the connection broke during the exchange
  Cancelled,
  BadAddress,
  Other,
};
// `detail` is the library's own description of the failure, shown between brackets.
HttpError http_failure_error(HttpFailure failure, const HttpRequest& request,
                             const std::string& detail = {});

}  // namespace quorix
