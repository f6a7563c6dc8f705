/*
 * Uses an eventfd counter as a wake-up: each signal adds one, and a single read takes the sum and
 * resets it. Being non-blocking, a drain with no signal pending returns at once.
 */
#include "platform/linux/wake_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace quorix {

UniqueFd make_wake_fd() {
  return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void signal_wake_fd(int wake_fd) noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_fd, &one, sizeof one);
}

void drain_wake_fd(int wake_fd) noexcept {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t ignored = ::read(wake_fd, &value, sizeof value);
}

void wait_readable_or_woken(int fd, int wake_fd) noexcept {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  // After a failed poll() the revents fields say nothing.
  if (::poll(fds, 2, -1) < 0) return;
  if (fds[1].revents & POLLIN) drain_wake_fd(wake_fd);
}

}  // namespace quorix
