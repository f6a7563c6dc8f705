/*
 * Turns request paths into files below one root folder and names their content types. resolve()
 * checks the text of the path first, then its extension, then the real location on disk, and any
 * failure gives nothing. page() narrows resolve() to HTML files named without a slash.
 */
#include "platform/browser/gui_files.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "support/path_containment.h"
#include "support/path_text.h"

namespace quorix::browser {

namespace {

// Also the list of what may be served: resolve() refuses an extension without a row here, so a new
// row opens that kind of file to requests.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> CONTENT_TYPES{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".json", "application/json; charset=utf-8"},
}};

// A relative path of plain names: no empty, hidden, "." or ".." component, no backslash
// (another separator elsewhere), no NUL or control character.
bool is_plain_relative(std::string_view path) {
  if (path.empty()) return false;
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
    return false;
  }
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // An empty part stands for a leading, doubled or trailing slash: "sub//a.js" splits into
    // "sub", then "", and is refused.
    if (part.empty() || part.front() == '.') return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

GuiFiles::GuiFiles(const std::filesystem::path& gui_dir) {
  std::error_code ec;
  // Made canonical because resolve() compares it with canonical paths; links left in the root
  // would make files inside it look outside.
  root_ = std::filesystem::canonical(gui_dir, ec);
  if (ec || !std::filesystem::is_directory(root_, ec)) {
    throw std::runtime_error("Dossier des pages introuvable : « " + path_to_utf8(gui_dir) + " »");
  }
}

std::optional<std::filesystem::path> GuiFiles::resolve(std::string_view decoded_path) const {
  // The size test turns away "/" alone as well as an empty path.
  if (decoded_path.size() < 2 || decoded_path.front() != '/') return std::nullopt;
  const std::string_view relative = decoded_path.substr(1);
  if (!is_plain_relative(relative)) return std::nullopt;
  const std::filesystem::path candidate = root_ / path_from_utf8(relative);
  if (content_type_for(candidate).empty()) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(candidate, ec);
  // canonical() fails for a file that does not exist, so that case ends here too.
  if (ec || !is_strictly_inside(root_, real) || !std::filesystem::is_regular_file(real, ec)) {
    return std::nullopt;
  }
  // A link inside the folder may point at a file of another kind.
  if (content_type_for(real).empty()) return std::nullopt;
  // The resolved path is returned, not the candidate, so the caller opens the location that was
  // checked.
  return real;
}

std::optional<std::filesystem::path> GuiFiles::page(std::string_view page_name) const {
  if (page_name.find('/') != std::string_view::npos) return std::nullopt;
  const auto file = resolve("/" + std::string(page_name));
  if (!file || file->extension() != ".html") return std::nullopt;
  return file;
}

std::string_view content_type_for(const std::filesystem::path& path) {
  std::string extension = path_to_utf8(path.extension());
  for (char& c : extension) {
    // Only A to Z are lowered, whatever the locale, so ".JS" finds the row of ".js".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [known, type] : CONTENT_TYPES) {
    if (extension == known) return type;
  }
  return {};
}

}  // namespace quorix::browser
