#include "platform/linux/input/input_facilities.h"

#include "platform/linux/input/sdl_joystick.h"
#include "platform/linux/input/x11_keyboard_hook.h"
#include "platform/linux/input/x11_mouse_hook.h"

namespace quorix {

std::unique_ptr<KeyboardHook> make_keyboard_hook() {
  try {
    return std::make_unique<X11KeyboardHook>();
  } catch (const InputError&) {
    return nullptr;
  }
}

std::unique_ptr<MouseHook> make_mouse_hook() {
  try {
    return std::make_unique<X11MouseHook>();
  } catch (const InputError&) {
    return nullptr;
  }
}

std::unique_ptr<JoystickLayer> make_joystick_layer() {
  return std::make_unique<SdlJoystickLayer>();
}

}  // namespace quorix
