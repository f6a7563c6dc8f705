/*
 * Connects the input facilities' interface to the Windows and SDL implementations, each call
 * forwarding to a maker function and passing the result to the caller.
 */
#include "platform/windows/input_facilities.h"

#include "platform/sdl/sdl_joystick.h"
#include "platform/windows/low_level_keyboard_hook.h"
#include "platform/windows/low_level_mouse_hook.h"
#include "platform/windows/send_input.h"

namespace quorix {

// The reason string is left untouched here, unlike in the hook makers, which pass it on. Only the
// synthetic input receives the clock.
InputFacilities::SyntheticInputParts WindowsInputFacilities::make_synthetic_input_impl(
    std::string*) {
  return {make_windows_synthetic_input(clock_), make_windows_scan_code_sender()};
}

std::unique_ptr<KeyboardHook> WindowsInputFacilities::make_keyboard_hook_impl(std::string* why) {
  return make_windows_keyboard_hook(why);
}

std::unique_ptr<MouseHook> WindowsInputFacilities::make_mouse_hook_impl(std::string* why) {
  return make_windows_mouse_hook(why);
}

std::unique_ptr<JoystickLayer> WindowsInputFacilities::make_joystick_layer_impl() {
  return make_sdl_joystick_layer();
}

}  // namespace quorix
