#pragma once
// The folders of the freedesktop.org base-directory rules that the program uses: its data
// folder, and the environment that those rules read.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/environment.h"

namespace quorix {

// The data folder: $QUORIX_BASE_DIR when set and not empty; else the executable's folder when
// it can be written (a portable install, a build tree); else $XDG_DATA_HOME/quorix, or
// ~/.local/share/quorix (an install in a system folder). Without any of these, the executable's
// folder all the same.
std::filesystem::path resolve_base_dir(
    const EnvGetter& env, const std::filesystem::path& exe_dir,
    const std::function<bool(const std::filesystem::path&)>& is_writable);

// The variable's value when it is set to an absolute path (relative values of the XDG
// variables are invalid and must be ignored).
std::optional<std::filesystem::path> absolute_env_path(const EnvGetter& env, std::string_view name);

}  // namespace quorix
