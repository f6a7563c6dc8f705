#pragma once
// Where the program reads its pages from (its data folder is the desktop integration's).
#include <filesystem>

namespace quorix {

// The folder of the pages: exe_dir/gui when it holds index.html (an installed or packaged
// program), else `source_gui_dir` (a run from the build tree) when it holds it; exe_dir/gui
// when neither does, so that the failure names the expected place.
std::filesystem::path resolve_resource_dir(const std::filesystem::path& exe_dir,
                                           const std::filesystem::path& source_gui_dir);

}  // namespace quorix
