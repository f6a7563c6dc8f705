/*
 * Works on HTTP text already in memory: it parses a request head, looks up parameters and cookies,
 * decides on connection reuse and body length, and prepares file names for disk and headers.
 * Nothing here reads a socket or keeps state between calls. parse_request_head() comes first,
 * because the functions taking an HttpRequest rely on the lower-case names and trimmed values it
 * stores. Bad requests come back as a status with a French reason, not as exceptions.
 */
#include "platform/browser/http_request.h"

#include <algorithm>

#include "support/text.h"

namespace quorix::browser {

namespace {

constexpr std::size_t MAX_HEADER_FIELDS = 100;
constexpr std::size_t MAX_FILE_NAME_BYTES = 200;

bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Colon, blank and slash are not in the list, so a name or method cannot contain the characters
  // that delimit it.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return is_tchar(static_cast<unsigned char>(c));
  });
}

// Field values: visible characters, blanks and bytes of UTF-8 or Latin-1 text; no controls.
bool is_field_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

// Request targets: visible ASCII only (no blank, no control, nothing above 0x7E).
bool is_target(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c > 0x20 && c < 0x7F;
  });
}

// The result is a view into the caller's text, so it lives only as long as that text.
std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

ParsedHead failure(int status, std::string reason) {
  ParsedHead parsed;
  parsed.error = RequestError{status, std::move(reason)};
  return parsed;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Gives the first match. `lower_name` must already be in lower case, since the comparison is
// exact; header_count() tells whether a field is repeated.
std::optional<std::string> HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

std::size_t HttpRequest::header_count(std::string_view lower_name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(),
                    [&](const auto& field) { return field.first == lower_name; }));
}

ParsedHead parse_request_head(std::string_view head) {
  std::vector<std::string_view> lines;
  // Lines may end in CRLF or LF alone; one CR at the end is dropped and any other refused. A final
  // line end adds no empty line: "GET / HTTP/1.1\r\n" gives one line.
  while (!head.empty()) {
    const std::size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return failure(400, "retour chariot isolé");
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 1);
  }
  if (lines.empty() || lines.front().empty()) return failure(400, "ligne de requête absente");

  HttpRequest request;
  const std::string_view line = lines.front();
  const std::size_t first_space = line.find(' ');
  const std::size_t last_space = line.rfind(' ');
  // Equal positions mean a single space, hence a missing part. Extra spaces fall into the target:
  // "GET /a b HTTP/1.1" gives "/a b", which is_target() refuses below.
  if (first_space == std::string_view::npos || first_space == last_space) {
    return failure(400, "ligne de requête mal formée");
  }
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
  request.version = std::string(line.substr(last_space + 1));
  if (!is_token(request.method)) return failure(400, "méthode mal formée");
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
    // "HTTP/2.0" gets 505 as a known protocol in another version, "ABC/1.1" gets 400.
    if (request.version.rfind("HTTP/", 0) == 0)
      return failure(505, "version HTTP non prise en charge");
    return failure(400, "version HTTP mal formée");
  }
  // Requiring the leading slash also refuses a full URL or "*" as target.
  if (request.target.empty() || request.target.front() != '/' || !is_target(request.target)) {
    return failure(400, "cible de requête mal formée");
  }
  // Only the first question mark splits: "/a?x=1?y" gives path "/a" and query "x=1?y". Both stay
  // percent-encoded.
  const std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  const std::size_t hash = request.query.find('#');
  if (hash != std::string::npos || request.path.find('#') != std::string::npos) {
    return failure(400, "fragment dans la cible de requête");
  }

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view field = lines[i];
    // The blank line that ends a head counts as an error here, so the caller must cut it off
    // before the call.
    if (field.empty()) return failure(400, "ligne vide dans les en-têtes");
    if (field.front() == ' ' || field.front() == '\t') {
      return failure(400, "en-tête replié non accepté");
    }
    // The first colon splits, so "Host: localhost:8080" keeps its port in the value. The name is
    // not trimmed, which makes "Host : x" fail the token test.
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return failure(400, "en-tête sans deux-points");
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = trim_ows(field.substr(colon + 1));
    if (!is_token(name)) return failure(400, "nom d'en-tête mal formé");
    if (!is_field_value(value)) return failure(400, "valeur d'en-tête mal formée");
    // Tested before adding: the 100th field is accepted, the 101st gets 431.
    if (request.headers.size() >= MAX_HEADER_FIELDS) return failure(431, "trop d'en-têtes");
    request.headers.emplace_back(ascii_lower(name), std::string(value));
  }
  ParsedHead parsed;
  parsed.request = std::move(request);
  return parsed;
}

// The first match wins, and keys are decoded before the comparison. In "a=1&b&a=2", "a" gives "1"
// and "b" an empty string. A key that does not decode is skipped, whereas a matching value that
// does not decode gives nothing.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    const auto key = percent_decode(pair.substr(0, eq), true);
    if (key && *key == name) {
      if (eq == std::string_view::npos) return std::string();
      return percent_decode(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name) {
  while (true) {
    const std::size_t semi = cookie_header.find(';');
    const std::string_view pair = trim_ows(cookie_header.substr(0, semi));
    const std::size_t eq = pair.find('=');
    // Pieces without an equals sign are passed over, and the name must match in case.
    if (eq != std::string_view::npos && trim_ows(pair.substr(0, eq)) == name) {
      std::string_view value = trim_ows(pair.substr(eq + 1));
      // Two characters are required so that a lone quote is not taken for both the opening and the
      // closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
    if (semi == std::string_view::npos) return std::nullopt;
    cookie_header.remove_prefix(semi + 1);
  }
}

// Collects the options of every Connection field before deciding, so "close" wins wherever it
// stands. With neither option, HTTP/1.1 keeps the connection and HTTP/1.0 closes it.
bool client_keeps_connection(const HttpRequest& request) {
  bool close = false;
  bool keep_alive = false;
  for (const auto& [name, value] : request.headers) {
    if (name != "connection") continue;
    std::string_view options = value;
    while (true) {
      const std::size_t comma = options.find(',');
      const std::string option = ascii_lower(trim_ows(options.substr(0, comma)));
      close = close || option == "close";
      keep_alive = keep_alive || option == "keep-alive";
      if (comma == std::string_view::npos) break;
      options.remove_prefix(comma + 1);
    }
  }
  if (close) return false;
  return request.version == "HTTP/1.1" || keep_alive;
}

BodyLength request_body_length(const HttpRequest& request) {
  BodyLength length;
  // Tested first because with a transfer coding Content-Length would not tell where the body ends.
  if (request.header_count("transfer-encoding") > 0) {
    length.error = RequestError{501, "Transfer-Encoding non pris en charge"};
    return length;
  }
  std::optional<std::uint64_t> seen;
  for (const auto& [name, value] : request.headers) {
    if (name != "content-length") continue;
    // Eighteen digits stay below 10^18 and fit in 64 bits, so stoull() below cannot throw. The
    // digit test also refuses signs and lists such as "5, 5".
    if (value.empty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      length.error = RequestError{400, "Content-Length mal formé"};
      return length;
    }
    const std::uint64_t bytes = std::stoull(value);
    // Repeated fields are accepted when their numbers agree, so "5" and "05" pass together.
    if (seen && *seen != bytes) {
      length.error = RequestError{400, "Content-Length contradictoires"};
      return length;
    }
    seen = bytes;
  }
  // No Content-Length means a body of zero bytes.
  length.bytes = seen.value_or(0);
  return length;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Every byte of `a` is looked at whatever the content; only the lengths show in the time.
  unsigned difference = a.size() == b.size() ? 0U : 1U;
  // Also keeps the modulo below from dividing by zero.
  if (b.empty()) return a.empty();
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The index wraps round so that a longer `a` is still read to its end. For "abab" against "ab"
    // every byte matches, and only the length bit set above makes the result false.
    difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i % b.size()]);
  }
  return difference == 0;
}

std::string sanitise_file_name(std::string_view name) {
  // Both separators count on every platform: "C:\dir\a.txt" becomes "a.txt", and "dir/" leaves
  // nothing and ends as "fichier".
  const std::size_t last_separator = name.find_last_of("/\\");
  if (last_separator != std::string_view::npos) name.remove_prefix(last_separator + 1);
  const std::string valid = drop_invalid_utf8(name);
  std::string out;
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) continue;
    if (std::string_view("<>:\"|?*").find(ch) != std::string_view::npos) continue;
    out += ch;
  }
  // Leading dots would hide the file; trailing dots and blanks are dropped by some file systems.
  const std::size_t begin = out.find_first_not_of(". ");
  // Reached for an empty name and for one of dots and blanks only, such as "..".
  if (begin == std::string::npos) return "fichier";
  out = out.substr(begin);
  out.erase(out.find_last_not_of(". ") + 1);
  if (out.size() > MAX_FILE_NAME_BYTES) {
    std::string extension;
    const std::size_t dot = out.rfind('.');
    // A suffix of more than 16 bytes, dot included, is not kept apart and is cut like the rest of
    // the name.
    if (dot != std::string::npos && out.size() - dot <= 16) extension = out.substr(dot);
    // The extension survives the cut: a 250-byte name ending in ".txt" keeps 196 bytes plus 4, or
    // slightly fewer when the cut moves back to a character's start.
    std::size_t cut = MAX_FILE_NAME_BYTES - extension.size();
    // Never cut inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = out.substr(0, cut) + extension;
  }
  return out.empty() ? "fichier" : out;
}

std::string ext_value_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "UTF-8''";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Percent sign, apostrophe and asterisk are missing from the list, so they are escaped; the
    // first two have a meaning of their own in this notation.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      // `c` is unsigned, so the shift gives 0 to 15; a negative char would index outside HEX. The
      // two bytes of "é" become "%C3%A9".
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

}  // namespace quorix::browser
