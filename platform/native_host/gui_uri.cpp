/*
 * Maps files of the gui folder to page addresses and back. Both directions share safe_segments,
 * which splits a path at slashes and refuses the whole path for one bad segment. For an address,
 * the query and fragment are cut first, then escapes are decoded, and only then are the segments
 * checked, so an escaped ".." is refused like a plain one.
 */
#include "platform/native_host/gui_uri.h"

#include <array>
#include <utility>
#include <vector>

#include "support/path_containment.h"
#include "support/path_text.h"
#include "support/percent_decoding.h"
#include "support/text.h"

namespace quorix {
namespace {

// The segments of a relative path, or nothing when one of them is unsafe.
std::optional<std::vector<std::string>> safe_segments(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> segments;
  std::size_t start = 0;
  // The <= gives a trailing slash its own turn: for "css/", start reaches 4, the size, and the
  // empty last segment is refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    for (char c : segment) {
      if (c == '\\' || c == '\0') return std::nullopt;
    }
    segments.emplace_back(segment);
    start = end + 1;
  }
  return segments;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> gui_page_uri(std::string_view page) {
  if (!page.empty() && page.front() == '/') return std::nullopt;
  auto segments = safe_segments(page);
  if (!segments) return std::nullopt;
  std::string uri(GUI_URI_PREFIX);
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < segments->size(); ++i) {
    if (i) uri += '/';
    // unsigned char keeps the shift below from going negative for bytes above 0x7F. "é" in UTF-8
    // is C3 A9 and becomes "%C3%A9".
    for (unsigned char c : (*segments)[i]) {
      if (is_unreserved(c)) {
        uri += static_cast<char>(c);
      } else {
        uri += '%';
        uri += HEX[c >> 4];
        uri += HEX[c & 0xF];
      }
    }
  }
  return uri;
}

bool is_gui_uri(std::string_view uri) {
  // The prefix alone names no page and is refused.
  if (uri.size() <= GUI_URI_PREFIX.size()) return false;
  if (to_lower(uri.substr(0, GUI_URI_PREFIX.size())) != GUI_URI_PREFIX) {
    return false;
  }
  std::string_view path = uri.substr(GUI_URI_PREFIX.size());
  path = path.substr(0, path.find_first_of("?#"));
  auto decoded = percent_decode(path);
  return decoded && safe_segments(*decoded).has_value();
}

std::optional<std::filesystem::path> resolve_gui_file(const std::filesystem::path& gui_dir,
                                                      std::string_view uri_path) {
  while (!uri_path.empty() && uri_path.front() == '/') uri_path.remove_prefix(1);
  // Cutting before decoding keeps an escaped "%3F" as a question mark in the file name.
  uri_path = uri_path.substr(0, uri_path.find_first_of("?#"));
  auto decoded = percent_decode(uri_path);
  if (!decoded) return std::nullopt;
  auto segments = safe_segments(*decoded);
  if (!segments) return std::nullopt;
  std::filesystem::path file = gui_dir;
  for (const std::string& segment : *segments) file /= path_from_utf8(segment);
  std::error_code error;
  // canonical() follows symbolic links and fails for a missing file. The containment test must use
  // its result, since a link inside the folder may point outside it.
  std::filesystem::path real = std::filesystem::canonical(file, error);
  if (error || !is_strictly_inside(gui_dir, real)) return std::nullopt;
  if (!std::filesystem::is_regular_file(real, error) || error) return std::nullopt;
  return real;
}

std::string gui_mime_type(const std::filesystem::path& file) {
  static const std::array<std::pair<std::string_view, std::string_view>, 16> TYPES{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  // Lower-casing lets "LOGO.PNG" match ".png"; an extension outside the table falls back to plain
  // binary data.
  const std::string extension = to_lower(path_to_utf8(file.extension()));
  for (const auto& [ext, type] : TYPES) {
    if (extension == ext) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace quorix
