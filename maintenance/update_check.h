#pragma once
// The program's version and patch notes, both read from patch_maj.txt (the newest version on
// top, so the number is written in one place only), and the check for a newer version against
// the maker's manifest. The program never downloads or replaces itself: a newer version is a
// link that the user may open in the browser.
#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/maintenance_texts.h"
#include "platform/desktop_integration.h"
#include "platform/http_client.h"
#include "support/json.h"

namespace quorix::maintenance {

inline constexpr const char* PATCH_NOTES_FILE_NAME = "patch_maj.txt";
inline constexpr const char* APP_VERSION_FALLBACK = "0.1.2";
inline constexpr const char* UPDATE_MANIFEST_PATH = "/version.json";
inline constexpr const char* UPDATE_USER_AGENT = "QUORIX-updater";
inline constexpr double UPDATE_CHECK_TIMEOUT_S = 4.0;
inline constexpr std::size_t UPDATE_MANIFEST_MAX_BYTES = 1u << 20;

// The version key: every run of decimal digits of a version text, in order, each kept as its
// digits without leading zeros (so that no number is too long to compare); no digit gives {0}.
struct VersionKey {
  std::vector<std::string> parts;
  // Element by element; a key that is the beginning of the other is the lower one.
  friend std::strong_ordering operator<=>(const VersionKey& a, const VersionKey& b);
  friend bool operator==(const VersionKey& a, const VersionKey& b) = default;
};

// An absent text counts as empty.
VersionKey _version_tuple(std::optional<std::string_view> version);
bool version_is_newer(std::string_view remote, std::string_view local);

// The "X.Y" or "X.Y.Z" of the first line that starts with "v" and such a number; nothing when
// no line does. `text` may start with a byte-order mark.
std::optional<std::string> version_in_patch_notes(std::string_view text);

using LogFn = std::function<void(std::string_view msg, std::string_view kind)>;

struct UpdateSettings {
  // Scheme and host (and port) of the maker's update server, such as "https://host"; the
  // manifest is at UPDATE_MANIFEST_PATH on it. Empty: this build has no update server, and a
  // check says so instead of pretending the program is up to date.
  std::string manifest_host;
  // The program's version as built (from the notes file at build time); empty: read from the
  // notes file at run time.
  std::string app_version;
  // Where the notes file is looked for, in order (the program's own folder first); empty: the
  // data folder only.
  std::vector<std::filesystem::path> notes_dirs;
  double timeout_s = UPDATE_CHECK_TIMEOUT_S;
};

class UpdateChecker {
 public:
  // `http` and `desktop` must outlive the checker; null `desktop`: no address can be opened (an
  // attempt is logged). Thread safety: every method may be called from any thread, as the
  // client, the desktop integration and the log callback allow.
  UpdateChecker(std::filesystem::path base_dir, HttpClient& http, DesktopIntegration* desktop,
                UpdateSettings settings, LogFn log = {});

  std::string manifest_url() const;

  // The version as built, else the version of patch_maj.txt, else APP_VERSION_FALLBACK.
  std::string get_app_version() const;
  // The notes, trimmed; a message when there are none or they cannot be read.
  std::string get_patch_notes() const;
  // The notes file that is read: the first that exists among the folders looked in.
  std::filesystem::path notes_file() const;
  // {available: true, version, url, checked: true}, {available: false, checked: true}, or, when
  // no check could be made (no update server set, a failure), {available: false, checked:
  // false, error}; never throws.
  Json check_for_update() const;
  // Opens an http:// or https:// address in the browser; anything else is ignored.
  void open_update_url(std::string_view url) const;

 private:
  void log(std::string_view msg, std::string_view kind) const;

  std::filesystem::path base_dir_;
  HttpClient& http_;
  DesktopIntegration* desktop_;
  UpdateSettings settings_;
  LogFn log_;
};

}  // namespace quorix::maintenance
