/*
 * Forces a saved file or its folder to disk by opening it, calling fsync and closing it again.
 * Both methods share flush_path and differ only in the open flags; failures are thrown as
 * FileError.
 */
#include "platform/linux/posix_file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/json_file.h"

namespace quorix {
namespace {

void flush_path(const std::filesystem::path& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    throw FileError("impossible d'ouvrir « " + path.string() +
                    " » pour l'écrire sur le disque : " + std::strerror(errno));
  }
  int result = 0;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  // Saved at once, since close() may overwrite errno.
  const int error = errno;
  ::close(fd);
  // A file system that cannot flush a folder (some network ones) has nothing to lose there.
  if (result != 0 && !(error == EINVAL || error == ENOTSUP)) {
    throw FileError("écriture sur le disque de « " + path.string() +
                    " » impossible : " + std::strerror(error));
  }
}

}  // namespace

void PosixFileSync::flush_file_impl(const std::filesystem::path& file) {
  flush_path(file, O_RDONLY);
}

void PosixFileSync::flush_folder_impl(const std::filesystem::path& folder) {
  // O_DIRECTORY makes the open fail if the path is not a folder.
  flush_path(folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace quorix
