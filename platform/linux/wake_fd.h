#pragma once
// An eventfd that wakes a thread sleeping in poll() beside the descriptor it serves: a
// facility's destructor or a new registration signals it, the thread's loop waits on both.
#include "platform/unique_fd.h"

namespace quorix {

// A counter the kernel can wait on; an invalid descriptor when it cannot be made (errno set).
UniqueFd make_wake_fd();
void signal_wake_fd(int wake_fd) noexcept;
// Takes back every signal so far, so the next wait sleeps again.
void drain_wake_fd(int wake_fd) noexcept;
// Sleeps until `fd` has something to read or `wake_fd` is signalled; drains the signal. An
// interrupted wait returns early (the caller's loop looks again).
void wait_readable_or_woken(int fd, int wake_fd) noexcept;

}  // namespace quorix
