#pragma once
// Where the program keeps its data (BASE_DIR) and where it reads its pages from.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

// Reads one environment variable; nothing when it is not set.
using EnvGetter = std::function<std::optional<std::string>(std::string_view name)>;

// The data folder: $QUORIX_BASE_DIR when set and not empty; else the executable's folder when
// it can be written (a portable install, a build tree); else $XDG_DATA_HOME/quorix, or
// ~/.local/share/quorix (an install in a system folder). Without any of these, the executable's
// folder all the same.
std::filesystem::path resolve_base_dir(
    const EnvGetter& env, const std::filesystem::path& exe_dir,
    const std::function<bool(const std::filesystem::path&)>& is_writable);

// The folder of the pages: exe_dir/gui when it holds index.html (an installed or packaged
// program), else `source_gui_dir` (a run from the build tree) when it holds it; exe_dir/gui
// when neither does, so that the failure names the expected place.
std::filesystem::path resolve_resource_dir(const std::filesystem::path& exe_dir,
                                           const std::filesystem::path& source_gui_dir);

// The variable's value when it is set to an absolute path (relative values of the XDG
// variables are invalid and must be ignored).
std::optional<std::filesystem::path> absolute_env_path(const EnvGetter& env, std::string_view name);

// True when a file can be created in `dir` (tried with a uniquely named file, removed at once).
bool is_writable_dir(const std::filesystem::path& dir);

}  // namespace quorix
