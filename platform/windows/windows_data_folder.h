#pragma once
// The Windows folder rules, as plain text in and out: where the program keeps its data
// (BASE_DIR) and where outside tools are installed. The environment is read as UTF-8 and every
// path is made from it exactly, so a profile folder such as "C:\Users\Hélène" works.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.h"

namespace quorix::windows {

// The folder made under the local application-data folder when the program's own folder
// cannot be written.
inline constexpr std::string_view WINDOWS_DATA_FOLDER_NAME = "QUORIX";

// True for a Windows path that names its drive or share and its root ("C:\...", "C:/...",
// "\\server\share..."): a relative or drive-relative value ("AppData", "C:AppData") would
// depend on the current folder.
bool is_absolute_windows_path(std::string_view text);

// The data folder: %QUORIX_BASE_DIR% when set and not empty; else the executable's folder when
// it can be written (a portable copy, a build tree); else QUORIX under the local
// application-data folder (an install in Program Files): `local_app_data` when it is absolute
// (the shell's known folder), else an absolute %LOCALAPPDATA%. Without either, the executable's
// folder all the same.
std::filesystem::path windows_base_dir(
    const EnvGetter& env, const std::filesystem::path& exe_dir,
    const std::function<bool(const std::filesystem::path&)>& is_writable,
    const std::optional<std::filesystem::path>& local_app_data = std::nullopt);

// The language-model server's own folder, %USERPROFILE%\.ollama (its models), which the reset
// deletes when the player asks for the server's removal. Empty without an absolute profile
// folder: a relative one would name a folder under the current one.
std::filesystem::path windows_ollama_data_dir(const EnvGetter& env);

// Replaces every %NAME% whose variable is defined; an undefined one is left as written.
std::string expand_percent_variables(std::string_view text, const EnvGetter& env);

// Where a Windows installer puts the tool `tool` (such as "ollama"), in order:
// %LOCALAPPDATA%\Programs\<Tool>\<tool>.exe, then %PROGRAMFILES%\<Tool>\<tool>.exe, <Tool> being
// the name with a capital initial. A place whose variable is undefined or not an absolute path
// is left out: it would name a file under the current folder.
std::vector<std::filesystem::path> windows_tool_fallback_paths(std::string_view tool,
                                                               const EnvGetter& env);

}  // namespace quorix::windows
