#pragma once
// Local calendar time of a wall-clock instant, safe to call from any thread.
#include <ctime>

namespace quorix {

std::tm local_time(double epoch_s);

}  // namespace quorix
