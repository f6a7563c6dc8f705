#pragma once
// Where Microsoft Edge is installed: an explicit program named by QUORIX_EDGE (tests, a player's
// own choice), else the places Windows installs it (both Program Files folders), else what the
// shell's App Paths registration names. Only absolute paths of a ".exe" count: a relative one
// would depend on the current folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"

namespace quorix::windows {

inline constexpr const char* EDGE_OVERRIDE_VARIABLE = "QUORIX_EDGE";

// The places to try, in order. With QUORIX_EDGE set (not empty), that value alone: a program
// named there and missing means Edge is missing, never another copy found elsewhere.
// `app_paths` are the App Paths values as read (quotes allowed).
std::vector<std::filesystem::path> edge_candidates(const EnvGetter& env,
                                                   const std::vector<std::string>& app_paths);

// The first candidate that is a file; nothing when none is.
std::optional<std::filesystem::path> first_existing_edge(
    const std::vector<std::filesystem::path>& candidates,
    const std::function<bool(const std::filesystem::path&)>& is_file);

// msedge.exe of this machine, with the App Paths of HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
std::optional<std::filesystem::path> locate_edge(const EnvGetter& env);

}  // namespace quorix::windows
