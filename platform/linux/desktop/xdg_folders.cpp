/*
 * Picks the data folder from the environment and the executable's place, without creating it.
 */
#include "platform/linux/desktop/xdg_folders.h"

#include "platform/desktop_integration.h"

namespace quorix {

namespace fs = std::filesystem;

fs::path resolve_base_dir(const EnvGetter& env, const fs::path& exe_dir,
                          const std::function<bool(const fs::path&)>& is_writable) {
  // A forced or portable folder comes before the XDG variables, so the order of these lines is the
  // order of preference.
  if (auto first = forced_or_portable_data_dir(env, exe_dir, is_writable)) return *first;
  if (auto data = absolute_env_path(env, "XDG_DATA_HOME")) return *data / "quorix";
  if (auto home = absolute_env_path(env, "HOME")) return *home / ".local" / "share" / "quorix";
  return exe_dir;
}

std::optional<fs::path> absolute_env_path(const EnvGetter& env, std::string_view name) {
  if (!env) return std::nullopt;
  auto value = env(name);
  // Unset, empty and relative values all count as missing, so callers go on to their next choice.
  if (!value || value->empty() || !fs::path(*value).is_absolute()) return std::nullopt;
  return fs::path(*value);
}

}  // namespace quorix
