#include "app/data_folders.h"

#include <atomic>
#include <chrono>
#include <fstream>

namespace quorix {

namespace fs = std::filesystem;

namespace {

bool holds_index(const fs::path& gui_dir) {
  std::error_code ec;
  return !gui_dir.empty() && fs::is_regular_file(gui_dir / "index.html", ec);
}

}  // namespace

fs::path resolve_base_dir(const EnvGetter& env, const fs::path& exe_dir,
                          const std::function<bool(const fs::path&)>& is_writable) {
  if (env) {
    if (auto forced = env("QUORIX_BASE_DIR"); forced && !forced->empty()) return fs::path(*forced);
  }
  bool writable = false;
  try {
    writable = is_writable ? is_writable(exe_dir) : is_writable_dir(exe_dir);
  } catch (...) {
    writable = false;
  }
  if (writable) return exe_dir;
  if (auto data = absolute_env_path(env, "XDG_DATA_HOME")) return *data / "quorix";
  if (auto home = absolute_env_path(env, "HOME")) return *home / ".local" / "share" / "quorix";
  return exe_dir;
}

fs::path resolve_resource_dir(const fs::path& exe_dir, const fs::path& source_gui_dir) {
  if (holds_index(exe_dir / "gui")) return exe_dir / "gui";
  if (holds_index(source_gui_dir)) return source_gui_dir;
  return exe_dir / "gui";
}

bool is_writable_dir(const fs::path& dir) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path probe = dir / (".quorix-write-test-" + std::to_string(stamp) + "-" +
                          std::to_string(counter.fetch_add(1)));
  bool ok = false;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    ok = out.good();
  }
  if (ok) fs::remove(probe, ec);
  return ok;
}

std::optional<fs::path> absolute_env_path(const EnvGetter& env, std::string_view name) {
  if (!env) return std::nullopt;
  auto value = env(name);
  if (!value || value->empty() || !fs::path(*value).is_absolute()) return std::nullopt;
  return fs::path(*value);
}

}  // namespace quorix
