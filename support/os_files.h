#pragma once
// The file operations whose safe form differs from one system to the other; each system's
// definitions are in platform/<system>/basics/.
#include <filesystem>
#include <system_error>

namespace quorix {

// Creates `path` as a new empty file; fails (std::errc::file_exists) when anything exists
// there, so a file made this way belongs to its creator alone.
std::error_code create_new_file(const std::filesystem::path& path);

// Puts the file `from` in the place of `to` in one step: a reader sees the old file or the new
// one, never a mix, and after a crash one of the two is there whole. On Windows the change of
// name is on disk when it returns (write-through), and a moment of sharing conflict with another
// reader is waited out for a short while. Flushing the content itself first is the caller's
// (support/file_sync.h).
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes `link` reach the file or folder `target` without a copy of its bytes, for a view of a
// large folder: a symbolic link on Linux; on Windows, where symbolic links need a privilege that
// players rarely have, folders of the view's own holding hard links to the files (same volume
// only). std::filesystem::remove_all on `link` never touches what it reaches. On a failure,
// what was made so far is left for the caller to remove.
std::error_code link_without_copy(const std::filesystem::path& target,
                                  const std::filesystem::path& link);

}  // namespace quorix
