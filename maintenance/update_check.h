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

#include "platform/http_client.h"
#include "platform/process.h"
#include "support/json.h"

namespace quorix::maintenance {

inline constexpr const char* PATCH_NOTES_FILE_NAME = "patch_maj.txt";
inline constexpr const char* APP_VERSION_FALLBACK = "0.1.2";
inline constexpr const char* UPDATE_MANIFEST_PATH = "/version.json";
inline constexpr const char* UPDATE_USER_AGENT = "QUORIX-updater";
inline constexpr double UPDATE_CHECK_TIMEOUT_S = 4.0;
inline constexpr std::size_t UPDATE_MANIFEST_MAX_BYTES = 1u << 20;
inline constexpr const char* NO_PATCH_NOTES_TEXT =
    "Aucune note de mise à jour disponible pour le moment.";
inline constexpr const char* PATCH_NOTES_UNREADABLE_TEXT =
    "Impossible de lire les notes de mise à jour.";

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

// The program that opens an address in the desktop's browser, given the address as its last
// argument.
inline const std::vector<std::string> URL_OPENER_ARGV = {"xdg-open"};

struct UpdateSettings {
  // Scheme and host (and port) of the maker's update server, such as "https://host"; the
  // manifest is at UPDATE_MANIFEST_PATH on it.
  std::string manifest_host;
  double timeout_s = UPDATE_CHECK_TIMEOUT_S;
  std::vector<std::string> opener_argv = URL_OPENER_ARGV;
};

class UpdateChecker {
 public:
  // `http` and `processes` must outlive the checker. Thread safety: every method may be called
  // from any thread, as the client, the runner and the log callback allow.
  UpdateChecker(std::filesystem::path base_dir, HttpClient& http, ProcessRunner& processes,
                UpdateSettings settings, LogFn log = {});

  std::string manifest_url() const;

  // The version of patch_maj.txt, or APP_VERSION_FALLBACK.
  std::string get_app_version() const;
  // The notes, trimmed; a message when there are none or they cannot be read.
  std::string get_patch_notes() const;
  // {available: true, version, url} or {available: false}; never throws.
  Json check_for_update() const;
  // Opens an http:// or https:// address in the browser; anything else is ignored.
  void open_update_url(std::string_view url) const;

 private:
  void log(std::string_view msg, std::string_view kind) const;

  std::filesystem::path base_dir_;
  HttpClient& http_;
  ProcessRunner& processes_;
  UpdateSettings settings_;
  LogFn log_;
};

}  // namespace quorix::maintenance
