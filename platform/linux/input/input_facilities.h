#pragma once
// The input facilities of this desktop session, each null when the session cannot offer it.
// Each is independent: the program may hold all of them at once.
#include <memory>

#include "platform/joystick.h"
#include "platform/keyboard_hook.h"
#include "platform/linux/input/linux_synthetic_input.h"
#include "platform/mouse_hook.h"

namespace quorix {

// The keyboard hook on the X display of $DISPLAY; null without a usable X display.
std::unique_ptr<KeyboardHook> make_keyboard_hook();
// The mouse hook on the X display of $DISPLAY; null without X or XInput 2.2.
std::unique_ptr<MouseHook> make_mouse_hook();
// The SDL2 joystick layer (not started: start() says whether joysticks can be used).
std::unique_ptr<JoystickLayer> make_joystick_layer();

}  // namespace quorix
