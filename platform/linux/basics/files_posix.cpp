/*
 * Creates, replaces and links files, reporting a failure as an error_code rather than an
 * exception; a default-built code means success.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/os_files.h"

namespace quorix {

std::error_code create_new_file(const std::filesystem::path& path) {
  // O_EXCL joins the existence check to the creation: a path already taken fails with EEXIST, so
  // of two racing callers only one succeeds.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  ::close(fd);
  return {};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename() replaces the name in one step; a reader holding the old file keeps reading it.
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return std::error_code(errno, std::generic_category());
  }
  return {};
}

std::error_code link_without_copy(const std::filesystem::path& target,
                                  const std::filesystem::path& link) {
  std::error_code ec;
  // A target that cannot be examined counts as a plain file; the creation call then overwrites ec
  // with its own result.
  if (std::filesystem::is_directory(target, ec)) {
    std::filesystem::create_directory_symlink(target, link, ec);
  } else {
    std::filesystem::create_symlink(target, link, ec);
  }
  return ec;
}

}  // namespace quorix
