#pragma once
// The head of every answer the loopback host gives: the status, what the body is, and the
// fields that keep a browser from caching, sniffing, framing or leaking the pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorix::browser {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// What becomes of the connection once the answer has gone: closed, or kept for the client's
// next request.
enum class Persistence { Close, KeepAlive };

// The type of the short plain-text answers (errors, refusals, redirections).
inline constexpr std::string_view TEXT_TYPE = "text/plain; charset=utf-8";

inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'";

std::string_view status_text(int status);

// "HTTP/1.1 200 OK" and the fields; no Content-Length when `content_length` is empty (a
// stream that ends with the connection, which is then never kept). Ends with the blank line.
std::string response_head(int status, std::string_view content_type,
                          std::optional<std::uint64_t> content_length,
                          const HeaderFields& extra = {},
                          Persistence persistence = Persistence::Close);

// A whole answer with a small body, head and body in one piece so that it leaves in one send.
std::string response(int status, std::string_view content_type, std::string_view body,
                     const HeaderFields& extra = {}, Persistence persistence = Persistence::Close);

}  // namespace quorix::browser
