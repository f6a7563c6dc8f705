#pragma once
// The program's access to the joystick layer: its one-time start, the list of connected
// devices kept for 2.0 s so that a poll 33 times a second does not ask the driver each time,
// the matching of a stored joystick value to a connected device, and the held test.
//
// Threads: one JoystickAccess is shared by the poll loop, the captures and the bridge; every
// method may be called from any thread (the cache is behind a mutex).
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/joystick.h"
#include "support/clock.h"
#include "support/json.h"

namespace quorix {

// The first connected device that a joystick value names: by GUID when the value has one,
// else (or when no GUID matched) by name; both compared trimmed and without letter case.
std::optional<JoystickDeviceInfo> match_joystick(const std::vector<JoystickDeviceInfo>& devices,
                                                 const Json& joy_info);

class JoystickAccess {
 public:
  static constexpr double CACHE_S = 2.0;
  // Receives a whole activity-log line of kind "error".
  using LogError = std::function<void(const std::string&)>;

  // `layer` null: the library is missing. `layer` and `clock` must outlive this object.
  JoystickAccess(JoystickLayer* layer, Clock& clock, LogError log_error);

  bool library_present() const { return layer_.load() != nullptr; }
  // Gives the layer when it was missing at construction (loaded later); once only.
  void set_layer(JoystickLayer* layer);
  // The library's name for messages, also when it is missing.
  std::string library_name() const;

  // Starts joystick support once; false when the library is missing or fails to start (logged;
  // the next call tries again).
  bool ensure_ready();
  // The connected devices: the cached list when it is younger than CACHE_S and not forced,
  // else a fresh enumeration (a failure is logged and gives the previous list, or none).
  std::vector<JoystickDeviceInfo> get_joysticks(bool force_refresh = false);
  // Takes the devices' events in; false when that failed or the library cannot start.
  bool pump();
  // The held test of a joystick value's button; nothing when it cannot be told (library
  // missing, pump failed, device not connected, button index missing, not a whole number or out
  // of range, read failed).
  std::optional<bool> button_is_held(const Json& joy_info);

 private:
  std::atomic<JoystickLayer*> layer_{nullptr};
  Clock& clock_;
  LogError log_error_;
  std::mutex mutex_;
  bool ready_ = false;
  std::optional<std::vector<JoystickDeviceInfo>> cache_;
  double refreshed_at_s_ = 0.0;
};

}  // namespace quorix
