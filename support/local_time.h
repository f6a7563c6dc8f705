#pragma once
// Local calendar time of a wall-clock instant. The C library keeps one shared buffer for this,
// so every caller in the program goes through here, where one lock guards it.
#include <ctime>

namespace quorix {

std::tm local_time(double epoch_s);

}  // namespace quorix
