/*
 * Follows a file that others may extend, rename or delete. open() keeps a descriptor and the path:
 * seek_to_end() and read() use the descriptor, while deleted() checks whether the path still leads
 * to the same file. Seeking and reading need a successful open() first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/followed_file.h"

namespace quorix {

namespace {

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

}  // namespace

std::error_code FollowedFile::open(const std::filesystem::path& path) {
  close();
  // A plain descriptor: writers, renames and deletions are never blocked on this system.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat info {};
  // Opening a directory read-only succeeds and only reading it would fail, so it is turned away
  // here.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::make_error_code(std::errc::is_a_directory);
  }
  handle_ = fd;
  path_ = path;
  return {};
}

void FollowedFile::close() noexcept {
  if (handle_ != NONE) ::close(static_cast<int>(handle_));
  handle_ = NONE;
}

std::uint64_t FollowedFile::seek_to_end(std::error_code& error) {
  error.clear();
  const off_t end = ::lseek(static_cast<int>(handle_), 0, SEEK_END);
  if (end < 0) {
    error = last_error();
    return 0;
  }
  return static_cast<std::uint64_t>(end);
}

std::size_t FollowedFile::read(char* data, std::size_t size, std::error_code& error) {
  error.clear();
  while (true) {
    const ssize_t got = ::read(static_cast<int>(handle_), data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal interrupted the call before any byte arrived, so it is simply repeated. A result of
    // 0 without an error means end of file.
    if (errno == EINTR) continue;
    error = last_error();
    return 0;
  }
}

bool FollowedFile::deleted() const {
  if (handle_ == NONE) return false;
  struct stat open_file {};
  if (::fstat(static_cast<int>(handle_), &open_file) != 0) return false;
  if (open_file.st_nlink == 0) return true;
  // Renamed away, or replaced: the file now at the path is another one.
  struct stat at_path {};
  // Only a path that no longer exists counts as deleted; another failure, such as a denied
  // permission, answers false.
  if (::stat(path_.c_str(), &at_path) != 0) return errno == ENOENT || errno == ENOTDIR;
  // Inode numbers are unique only within one device, so both are compared.
  return at_path.st_dev != open_file.st_dev || at_path.st_ino != open_file.st_ino;
}

}  // namespace quorix
