#include <cmath>
#include <ctime>

#include "support/local_time.h"

namespace quorix {

std::tm local_time(double epoch_s) {
  const std::time_t t = static_cast<std::time_t>(std::floor(epoch_s));
  std::tm local{};
  // The C runtime's thread-safe form: no buffer shared with other threads.
  if (localtime_s(&local, &t) != 0) return std::tm{};
  return local;
}

}  // namespace quorix
