/*
 * Closes a descriptor with POSIX close(), ignoring its result.
 */
#include <unistd.h>

#include "platform/unique_fd.h"

namespace quorix {

void FdTraits::close(int fd) noexcept {
  ::close(fd);
}

}  // namespace quorix
