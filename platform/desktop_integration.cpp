/*
 * Decides which web addresses may be opened, where data may be kept and whether the executable
 * sits in a build tree, and wraps two backend calls. open_url passes its address through
 * web_address_to_open, so the backend gets only the trimmed, checked text.
 * forced_or_portable_data_dir falls back on is_writable_dir when it is given no test.
 */
#include "platform/desktop_integration.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>

#include "support/path_text.h"
#include "support/text.h"

namespace quorix {

namespace fs = std::filesystem;

std::optional<std::string> web_address_to_open(std::string_view url) {
  std::string address = trim(url);
  if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) return std::nullopt;
  // An address never holds control characters; one that does is not ours to open.
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  return address;
}

bool is_writable_dir(const fs::path& dir) {
  // fetch_add gives each call its own number, so threads that read the same clock value still
  // probe with different names.
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path probe = dir / (".quorix-write-test-" + std::to_string(stamp) + "-" +
                          std::to_string(counter.fetch_add(1)));
  bool ok = false;
  {
    // The inner block closes the stream before the removal, since Windows by default refuses to
    // delete an open file.
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    ok = out.good();
  }
  if (ok) fs::remove(probe, ec);
  return ok;
}

std::optional<fs::path> forced_or_portable_data_dir(
    const EnvGetter& env, const fs::path& exe_dir,
    const std::function<bool(const fs::path&)>& is_writable) {
  if (env) {
    // An empty value counts as unset; a set one is returned without testing the folder.
    if (auto forced = env("QUORIX_BASE_DIR"); forced && !forced->empty())
      return path_from_utf8(*forced);
  }
  bool writable = false;
  try {
    writable = is_writable ? is_writable(exe_dir) : is_writable_dir(exe_dir);
  } catch (...) {
    writable = false;
  }
  if (writable) return exe_dir;
  return std::nullopt;
}

bool is_development_run(const fs::path& executable) {
  std::error_code ec;
  fs::path dir = fs::absolute(executable, ec).parent_path();
  if (ec) dir = executable.parent_path();
  // Up to four folders are tried: for /a/b/c/d/app they are /a/b/c/d, /a/b/c, /a/b and /a.
  for (int level = 0; level <= BUILD_TREE_SEARCH_LEVELS && !dir.empty(); ++level) {
    if (fs::exists(dir / "CMakeCache.txt", ec)) return true;
    if (!dir.has_relative_path()) break;  // the root
    dir = dir.parent_path();
  }
  return false;
}

void DesktopIntegration::ensure_launchers(const fs::path& executable,
                                          const fs::path& base_dir) noexcept {
  try {
    ensure_launchers_impl(executable, base_dir);
  } catch (...) {
    // Every failure is silent: the program starts without its launcher.
  }
}

bool DesktopIntegration::open_url(std::string_view url) {
  std::optional<std::string> address = web_address_to_open(url);
  if (!address) return false;
  open_url_impl(*address);
  return true;
}

}  // namespace quorix
