/*
 * Chooses the folder of the pages by looking for index.html, first beside the program, then in the
 * source tree.
 */
#include "app/data_folders.h"

#include <system_error>

namespace quorix {

namespace fs = std::filesystem;

namespace {

bool holds_index(const fs::path& gui_dir) {
  // With an error code, a path that cannot be examined counts as having no index instead of
  // throwing.
  std::error_code ec;
  return !gui_dir.empty() && fs::is_regular_file(gui_dir / "index.html", ec);
}

}  // namespace

fs::path resolve_resource_dir(const fs::path& exe_dir, const fs::path& source_gui_dir) {
  if (holds_index(exe_dir / "gui")) return exe_dir / "gui";
  if (holds_index(source_gui_dir)) return source_gui_dir;
  return exe_dir / "gui";
}

}  // namespace quorix
