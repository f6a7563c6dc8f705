/*
 * Builds answers as plain strings without touching a socket: the whole-answer function measures
 * its body, has the head function write the status line and fields, then appends the body.
 */
#include "platform/browser/http_response.h"

namespace quorix::browser {

// A code missing from the table still gets a phrase, "Unknown", so the status line keeps its three
// parts.
std::string_view status_text(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 421:
      return "Misdirected Request";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

std::string response_head(int status, std::string_view content_type,
                          std::optional<std::uint64_t> content_length, const HeaderFields& extra,
                          Persistence persistence) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(status_text(status));
  head += "\r\n";
  const auto field = [&](std::string_view name, std::string_view value) {
    head.append(name);
    head += ": ";
    head.append(value);
    head += "\r\n";
  };
  if (!content_type.empty()) field("Content-Type", content_type);
  // Tests presence, not value: a length of 0 is still announced, which tells the client that no
  // body follows.
  if (content_length) field("Content-Length", std::to_string(*content_length));
  field("Cache-Control", "no-store");
  field("X-Content-Type-Options", "nosniff");
  field("Content-Security-Policy", CONTENT_SECURITY_POLICY);
  field("Referrer-Policy", "no-referrer");
  field("X-Frame-Options", "DENY");
  // Without a length the end of the body is the end of the connection: it cannot be kept.
  const bool keep = persistence == Persistence::KeepAlive && content_length.has_value();
  field("Connection", keep ? "keep-alive" : "close");
  // Appended after the fixed fields without replacing them: an extra "Cache-Control" would be sent
  // as a second field.
  for (const auto& [name, value] : extra) field(name, value);
  head += "\r\n";
  return head;
}

std::string response(int status, std::string_view content_type, std::string_view body,
                     const HeaderFields& extra, Persistence persistence) {
  // The size counts bytes, not characters, as Content-Length requires: "é" in UTF-8 adds 2. Since
  // a length is always passed, KeepAlive is honoured here even for an empty body.
  std::string whole = response_head(status, content_type, body.size(), extra, persistence);
  whole.append(body);
  return whole;
}

}  // namespace quorix::browser
