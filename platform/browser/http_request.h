#pragma once
// Reading the head of an HTTP/1.x request (request line and header fields) and the small text
// forms that travel in it: percent-encoded paths and queries, cookies, lengths. Everything
// here is strict: what a browser never sends is refused rather than guessed at.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/percent_decoding.h"

namespace quorix::browser {

struct HttpRequest {
  std::string method;   // "GET"
  std::string target;   // "/api/events?page=index.html", as sent
  std::string path;     // the target up to '?', still percent-encoded
  std::string query;    // after '?', still percent-encoded ("" when none)
  std::string version;  // "HTTP/1.1"
  // Field names in lower case, values without surrounding blanks, in the order sent.
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first field of that name (lower case), nothing when absent.
  std::optional<std::string> header(std::string_view lower_name) const;
  std::size_t header_count(std::string_view lower_name) const;
};

// A request head that cannot be taken: the status to answer and why.
struct RequestError {
  int status = 400;
  std::string reason;
};

struct ParsedHead {
  std::optional<HttpRequest> request;
  RequestError error;
};

// Parses `head`: the bytes before the blank line that ends the fields (the final CRLF CRLF
// excluded). Lines end with CRLF (a lone LF is taken too).
ParsedHead parse_request_head(std::string_view head);

// The decoded value of the first `name=` parameter of a query; nothing when absent or broken.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// The value of a cookie in a Cookie header ("a=1; b=2").
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

// Whether the client is ready to send another request on the same connection after this
// one: HTTP/1.1 unless a Connection field says "close", HTTP/1.0 only when one says
// "keep-alive".
bool client_keeps_connection(const HttpRequest& request);

// The body length announced by the request: 0 without Content-Length; an error for a
// malformed or repeated-and-different length, or any Transfer-Encoding (not offered).
struct BodyLength {
  std::uint64_t bytes = 0;
  std::optional<RequestError> error;
};
BodyLength request_body_length(const HttpRequest& request);

// `text` with the ASCII capitals made small, as header names and tokens are compared.
std::string ascii_lower(std::string_view text);

// Compares two secrets in a time that depends only on their lengths, not on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// A file name that is safe as one entry of a folder: the last component of `name`, without
// control characters or characters that folders refuse, not "." or "..", at most 200 bytes,
// valid UTF-8. "fichier" when nothing is left.
std::string sanitise_file_name(std::string_view name);

// The RFC 5987 form of a value (UTF-8, percent-encoded), for filename*= of Content-Disposition.
std::string ext_value_encode(std::string_view text);

}  // namespace quorix::browser
