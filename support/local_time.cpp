/*
 * Copies std::localtime's shared result out under a lock, giving zeroed fields when the conversion
 * fails.
 */
#include "support/local_time.h"

#include <cmath>
#include <mutex>

namespace quorix {

std::tm local_time(double epoch_s) {
  static std::mutex mutex;
  // Floor takes -0.5 to -1; the cast alone would give 0.
  const std::time_t t = static_cast<std::time_t>(std::floor(epoch_s));
  std::lock_guard lock(mutex);
  const std::tm* local = std::localtime(&t);
  return local ? *local : std::tm{};
}

}  // namespace quorix
