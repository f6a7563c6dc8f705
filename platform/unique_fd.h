#pragma once
// Owns one descriptor of the system (a socket, a pipe end, a process handle) and closes it when
// it goes. The closing is the platform backend's.
#include "platform/unique_handle.h"

namespace quorix {

struct FdTraits {
  using Handle = int;
  static constexpr int NONE = -1;
  static bool held(int fd) { return fd >= 0; }
  static void close(int fd) noexcept;
};

using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace quorix
