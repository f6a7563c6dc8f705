#pragma once
// Joysticks and game controllers: the connected devices with their names, GUIDs and buttons.
//
// Devices are named by an id that stays the same while the device stays connected (a device
// unplugged and plugged again gets a new id). enumerate() opens every connected device, so that
// its buttons can be read; the readings change only when pump() has taken the device's events
// in.
//
// Threads: every method may be called from any thread; backends that need one owning thread
// keep it themselves.
#include <optional>
#include <string>
#include <vector>

#include "platform/synthetic_input.h"  // InputError

namespace quorix {

struct JoystickDeviceInfo {
  int id = -1;
  std::string name;                 // as the library reports it; empty when it gives none
  std::optional<std::string> guid;  // 32 hexadecimal digits; nothing when the library gives none
  int num_buttons = 0;

  bool operator==(const JoystickDeviceInfo&) const = default;
};

class JoystickLayer {
 public:
  virtual ~JoystickLayer() = default;

  // The library's name, for messages ("SDL2").
  std::string library_name() const { return library_name_impl(); }
  // Starts joystick support. Idempotent once it has succeeded; a failure (InputError with the
  // library's reason) may be retried.
  void start();
  // The connected devices, in the library's order, each opened. Throws InputError.
  std::vector<JoystickDeviceInfo> enumerate();
  // Takes the devices' pending events in (button changes, arrivals, removals). Throws.
  void pump();
  // The state of a button, as of the last pump. Throws InputError when the device is gone, was
  // never enumerated, or has no such button.
  bool button_pressed(int device_id, int button);

 protected:
  virtual std::string library_name_impl() const = 0;
  virtual void start_impl() = 0;
  virtual std::vector<JoystickDeviceInfo> enumerate_impl() = 0;
  virtual void pump_impl() = 0;
  virtual bool button_pressed_impl(int device_id, int button) = 0;
};

}  // namespace quorix
