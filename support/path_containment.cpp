/*
 * Compares whole path elements, not characters, so /a/bc is not inside /a/b; equal paths give
 * false too.
 */
#include "support/path_containment.h"

namespace quorix {

bool is_strictly_inside(const std::filesystem::path& dir, const std::filesystem::path& file) {
  auto dir_it = dir.begin();
  auto file_it = file.begin();
  for (; dir_it != dir.end(); ++dir_it, ++file_it) {
    if (file_it == file.end() || *dir_it != *file_it) return false;
  }
  return file_it != file.end();
}

}  // namespace quorix
