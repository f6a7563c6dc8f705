/*
 * Finds the running program's version and patch notes, and compares that version with the one in a
 * manifest fetched over HTTP. A check fetches the manifest, takes its version and link as text,
 * gets the local version from the settings or the notes file, and compares the two as lists of
 * digit runs. The version lookup and the notes display share one file search and one file reader,
 * but differ in how they treat a failure: the first falls back silently, the second logs. The
 * settings are only read after construction, so the methods need no order of calls.
 */
#include "maintenance/update_check.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "maintenance/maintenance_texts.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "support/text.h"

namespace quorix::maintenance {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Plain ASCII test: unlike std::isdigit it depends on no locale and accepts negative char values,
// such as the bytes of UTF-8 text.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The digits of a run from `pos`, and where the run ends.
std::size_t digit_run_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  // When there is no digit at `pos`, the result is `pos` itself; version_in_patch_notes uses this
  // to tell an empty run from a real one.
  return pos;
}

// Missing is kept apart from Failed because get_patch_notes answers a missing file with a plain
// message, but logs a failure as an error.
enum class NotesRead { Ok, Missing, Failed };

// The notes file as UTF-8 text without its byte-order mark.
NotesRead read_notes(const fs::path& file, std::string& text, std::string& error) {
  std::error_code ec;
  // The status follows links, so a link whose target is gone counts as missing. With the error
  // code form, a status that cannot be read does not throw; it fails the regular file test below.
  const fs::file_status status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return NotesRead::Missing;
  if (!fs::is_regular_file(status)) {
    error = patch_notes_not_a_file_text(path_to_utf8(file.filename()));
    return NotesRead::Failed;
  }
  try {
    text = read_file_bytes(file);
  } catch (const std::exception& failure) {
    error = failure.what();
    return NotesRead::Failed;
  }
  // Left in place, the mark would become part of the notes that get_patch_notes returns.
  if (text.rfind(UTF8_BOM, 0) == 0) text.erase(0, UTF8_BOM.size());
  if (!is_valid_utf8(text)) {
    error = PATCH_NOTES_NOT_UTF8_TEXT;
    return NotesRead::Failed;
  }
  return NotesRead::Ok;
}

// A manifest field as text: a text as it is, a number as written, nothing for null or absent.
std::string field_text(const Json& manifest, const char* key) {
  auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) return "";
  if (it->is_string()) return trim(it->get_ref<const std::string&>());
  return trim(it->dump());
}

}  // namespace

// Parts have no leading zeros, so the longer digit string is the larger number, and equal lengths
// compare as text. For 1.10 against 1.9 the first parts are equal, then "10" has two digits and
// "9" one, so 1.10 is higher. Nothing is converted to an integer, so nothing can overflow.
std::strong_ordering operator<=>(const VersionKey& a, const VersionKey& b) {
  const std::size_t n = std::min(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.parts[i];
    const std::string& y = b.parts[i];
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (int c = x.compare(y); c != 0) return c <=> 0;
  }
  return a.parts.size() <=> b.parts.size();
}

// Whatever is not a digit only separates parts: "v1.02.0" gives {"1", "2", "0"}. Digits in a
// suffix count too, so "1.2-rc3" gives {"1", "2", "3"}.
VersionKey _version_tuple(std::optional<std::string_view> version) {
  VersionKey key;
  const std::string_view text = version.value_or(std::string_view());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_digit(text[pos])) {
      ++pos;
      continue;
    }
    const std::size_t end = digit_run_end(text, pos);
    // Stops one short of the end, so a run of zeros keeps its last one: "000" becomes "0", not an
    // empty part.
    std::size_t first = pos;
    while (first + 1 < end && text[first] == '0') ++first;
    key.parts.emplace_back(text.substr(first, end - first));
    pos = end;
  }
  if (key.parts.empty()) key.parts.emplace_back("0");
  return key;
}

// Strictly newer: equal versions give false. A longer key wins over its own beginning, so "1.2.0"
// is newer than "1.2".
bool version_is_newer(std::string_view remote, std::string_view local) {
  return _version_tuple(remote) > _version_tuple(local);
}

std::optional<std::string> version_in_patch_notes(std::string_view text) {
  if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) text.remove_prefix(UTF8_BOM.size());
  std::size_t start = 0;
  // `start` may equal the size after a final newline; that last line is then empty and the search
  // ends.
  while (start <= text.size()) {
    const std::size_t newline = text.find('\n', start);
    const std::string_view line = text.substr(
        start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    // "v", digits, ".", digits, and optionally ".", digits; the rest of the line is ignored.
    if (!line.empty() && line[0] == 'v') {
      std::size_t end = digit_run_end(line, 1);
      // At least one digit must stand between the "v" and the dot, and one after it. "v2" alone
      // does not match, and the search goes on with the next line.
      if (end > 1 && end < line.size() && line[end] == '.') {
        const std::size_t second = digit_run_end(line, end + 1);
        if (second > end + 1) {
          end = second;
          if (end < line.size() && line[end] == '.') {
            const std::size_t third = digit_run_end(line, end + 1);
            // The third number is taken only when it has digits: "v1.4.2 beta" gives "1.4.2",
            // while "v1.4." gives "1.4".
            if (third > end + 1) end = third;
          }
          return std::string(line.substr(1, end - 1));
        }
      }
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return std::nullopt;
}

UpdateChecker::UpdateChecker(fs::path base_dir, HttpClient& http, DesktopIntegration* desktop,
                             UpdateSettings settings, LogFn log)
    : base_dir_(std::move(base_dir)),
      http_(http),
      desktop_(desktop),
      settings_(std::move(settings)),
      log_(std::move(log)) {}

void UpdateChecker::log(std::string_view msg, std::string_view kind) const {
  // Calling an empty std::function would throw, and the callback is optional.
  if (log_) log_(msg, kind);
}

std::string UpdateChecker::manifest_url() const {
  std::string host = settings_.manifest_host;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + UPDATE_MANIFEST_PATH;
}

fs::path UpdateChecker::notes_file() const {
  // Works on a copy with the data folder added last, so the list is never empty and front() below
  // is valid.
  std::vector<fs::path> dirs = settings_.notes_dirs;
  dirs.push_back(base_dir_);
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    const fs::path file = dir / PATCH_NOTES_FILE_NAME;
    // symlink_status does not follow links, so a link counts as existing even when its target does
    // not.
    if (fs::exists(fs::symlink_status(file, ec))) return file;
  }
  return dirs.front() / PATCH_NOTES_FILE_NAME;
}

std::string UpdateChecker::get_app_version() const {
  if (!settings_.app_version.empty()) return settings_.app_version;
  std::string text;
  std::string error;
  // A missing and an unreadable file both lead to the fallback, without a log entry;
  // get_patch_notes is the one that reports the reason.
  if (read_notes(notes_file(), text, error) != NotesRead::Ok) {
    return APP_VERSION_FALLBACK;
  }
  return version_in_patch_notes(text).value_or(APP_VERSION_FALLBACK);
}

std::string UpdateChecker::get_patch_notes() const {
  std::string text;
  std::string error;
  switch (read_notes(notes_file(), text, error)) {
    case NotesRead::Ok:
      return trim(text);
    case NotesRead::Missing:
      return NO_PATCH_NOTES_TEXT;
    case NotesRead::Failed:
      break;
  }
  log(patch_notes_read_failed_text(error), "error");
  return PATCH_NOTES_UNREADABLE_TEXT;
}

Json UpdateChecker::check_for_update() const {
  if (settings_.manifest_host.empty()) {
    log(UPDATE_CHECK_NOT_CONFIGURED_LOG_TEXT, "info");
    return Json{
        {"available", false}, {"checked", false}, {"error", UPDATE_CHECK_NOT_CONFIGURED_TEXT}};
  }
  const std::string url = manifest_url();
  // Server errors, bad text and bad JSON are all thrown inside this block, so that they end in the
  // one result with checked set to false.
  try {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", UPDATE_USER_AGENT}};
    request.timeout_s = settings_.timeout_s;
    request.max_body_bytes = UPDATE_MANIFEST_MAX_BYTES;
    const HttpResponse response = http_.send(request);
    if (response.status >= 400) {
      throw std::runtime_error(update_server_status_text(response.status));
    }
    if (!is_valid_utf8(response.body)) {
      throw std::runtime_error(UPDATE_MANIFEST_NOT_UTF8_TEXT);
    }
    const Json manifest = parse_json_text(response.body);
    if (!manifest.is_object()) throw std::runtime_error(UPDATE_MANIFEST_NOT_OBJECT_TEXT);

    const std::string remote = field_text(manifest, "version");
    const std::string link = field_text(manifest, "url");
    const std::string local = get_app_version();
    log(update_manifest_read_log_text(url, remote, local), "info");
    // A manifest without a version still counts as a completed check, with no update available.
    // The link may be empty even when an update is reported.
    if (!remote.empty() && version_is_newer(remote, local)) {
      log(new_version_log_text(remote), "success");
      return Json{{"available", true}, {"checked", true}, {"version", remote}, {"url", link}};
    }
    log(UP_TO_DATE_LOG_TEXT, "info");
    return Json{{"available", false}, {"checked", true}};
  } catch (const std::exception& error) {
    const std::string text = update_check_failed_text(error.what());
    log("[Info] " + text, "info");
    return Json{{"available", false}, {"checked", false}, {"error", text}};
  }
}

void UpdateChecker::open_update_url(std::string_view url) const {
  // Anything but a web address is ignored before the desktop is asked.
  if (!web_address_to_open(url)) return;
  // Without a desktop the attempt is logged and dropped; nothing is thrown to the caller.
  if (!desktop_) {
    log(open_update_url_failed_text(NO_BROWSER_TEXT), "error");
    return;
  }
  try {
    desktop_->open_url(url);
  } catch (const std::exception& error) {
    log(open_update_url_failed_text(error.what()), "error");
  }
}

}  // namespace quorix::maintenance
