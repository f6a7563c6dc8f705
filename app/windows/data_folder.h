#pragma once
// Where the Windows program keeps its data (BASE_DIR). Plain text in and out: the environment
// is read as UTF-8 and every path is made from it exactly, so a profile folder such as
// "C:\Users\Hélène" works.
#include <filesystem>
#include <functional>
#include <string_view>

#include "support/environment.h"

namespace quorix {

// The folder made under %LOCALAPPDATA% when the program's own folder cannot be written.
inline constexpr std::string_view WINDOWS_DATA_FOLDER_NAME = "QUORIX";

// True for a Windows path that names its drive or share and its root ("C:\...", "C:/...",
// "\\server\share..."): a relative or drive-relative value ("AppData", "C:AppData") would
// depend on the current folder.
bool is_absolute_windows_path(std::string_view text);

// The data folder: %QUORIX_BASE_DIR% when set and not empty; else the executable's folder when
// it can be written (a portable copy, a build tree); else %LOCALAPPDATA%\QUORIX (an install in
// Program Files). Without an absolute %LOCALAPPDATA%, the executable's folder all the same.
std::filesystem::path windows_base_dir(
    const EnvGetter& env, const std::filesystem::path& exe_dir,
    const std::function<bool(const std::filesystem::path&)>& is_writable);

// The language-model server's own folder, %USERPROFILE%\.ollama (its models), which the reset
// deletes when the player asks for the server's removal. Empty without an absolute profile
// folder: a relative one would name a folder under the current one.
std::filesystem::path windows_ollama_data_dir(const EnvGetter& env);

}  // namespace quorix
