#include <cmath>
#include <ctime>

#include "support/local_time.h"

namespace quorix {

std::tm local_time(double epoch_s) {
  const std::time_t t = static_cast<std::time_t>(std::floor(epoch_s));
  std::tm local{};
  // The re-entrant form: the C library reads the time zone once instead of at every call, and
  // no buffer is shared with other threads.
  if (!localtime_r(&t, &local)) return std::tm{};
  return local;
}

}  // namespace quorix
