#pragma once
// A joystick's first readings after its list is fetched may be stale: whoever reads buttons
// from a fresh list pumps the joystick layer this many times, this far apart, first.

namespace quorix {

inline constexpr int JOYSTICK_WARMUP_PUMPS = 3;
inline constexpr double JOYSTICK_WARMUP_INTERVAL_S = 0.05;

}  // namespace quorix
