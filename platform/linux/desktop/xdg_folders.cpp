#include "platform/linux/desktop/xdg_folders.h"

#include "platform/desktop_integration.h"

namespace quorix {

namespace fs = std::filesystem;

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

std::optional<fs::path> absolute_env_path(const EnvGetter& env, std::string_view name) {
  if (!env) return std::nullopt;
  auto value = env(name);
  if (!value || value->empty() || !fs::path(*value).is_absolute()) return std::nullopt;
  return fs::path(*value);
}

}  // namespace quorix
