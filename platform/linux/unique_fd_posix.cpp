#include <unistd.h>

#include "platform/unique_fd.h"

namespace quorix {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace quorix
