/*
 * Forwards each joystick call to the backend's implementation, refusing a negative button first.
 */
#include "platform/joystick.h"
#include "platform/platform_texts.h"

#include <string>

namespace quorix {

void JoystickLayer::start() {
  start_impl();
}

std::vector<JoystickDeviceInfo> JoystickLayer::enumerate() {
  return enumerate_impl();
}

void JoystickLayer::pump() {
  pump_impl();
}

bool JoystickLayer::button_pressed(int device_id, int button) {
  // Button 0 passes; the upper bound depends on the device, so it is left to the backend.
  if (button < 0) throw InputError(negative_joystick_button_text(button));
  return button_pressed_impl(device_id, button);
}

}  // namespace quorix
