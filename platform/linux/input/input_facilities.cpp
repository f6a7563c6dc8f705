/*
 * Creates the input backends of a desktop session and turns their failures into a null or empty
 * result with a reason. The hooks are built on an X display through make_input_backend; the class
 * methods forward to the free functions with the display name stored at construction. Synthetic
 * input has two candidates, tried in order, and the first that can be constructed is used.
 */
#include "platform/linux/input/input_facilities.h"

#include <utility>

#include "platform/linux/input/uinput_input.h"
#include "platform/linux/input/x11_keyboard_hook.h"
#include "platform/linux/input/x11_mouse_hook.h"
#include "platform/linux/input/xtest_input.h"
#include "platform/sdl/sdl_joystick.h"

namespace quorix {

std::unique_ptr<KeyboardHook> make_keyboard_hook(const std::string& display_name,
                                                 std::string* why) {
  return make_input_backend<X11KeyboardHook>(why, display_name);
}

std::unique_ptr<MouseHook> make_mouse_hook(const std::string& display_name, std::string* why) {
  return make_input_backend<X11MouseHook>(why, display_name);
}

std::unique_ptr<JoystickLayer> make_joystick_layer() {
  return make_sdl_joystick_layer();
}

LinuxInputFacilities::LinuxInputFacilities(Clock& clock, std::string display_name,
                                           std::string uinput_device)
    : clock_(clock),
      display_name_(std::move(display_name)),
      uinput_device_(std::move(uinput_device)) {}

// `why` is written only when both backends fail, and the returned parts are then empty; a fallback
// to XTest that succeeds leaves it untouched.
InputFacilities::SyntheticInputParts LinuxInputFacilities::make_synthetic_input_impl(
    std::string* why) {
  // A uinput device first: every program (X11 or Wayland) takes it for real hardware.
  std::unique_ptr<LinuxSyntheticInput> input;
  // Held back until XTest has failed too, so that the final text gives both reasons.
  std::string uinput_why;
  if (UinputInput::device_writable(uinput_device_)) {
    try {
      input = std::make_unique<UinputInput>(clock_, uinput_device_);
    } catch (const InputError& error) {
      uinput_why = error.what();  // a node we may open but not drive
    }
  } else {
    uinput_why = uinput_device_ + " n'est pas accessible en écriture";
  }
  if (!input) {
    try {
      input = std::make_unique<XTestInput>(clock_, display_name_);
    } catch (const InputError& error) {
      *why = uinput_why + " ; XTest : " + error.what();
      return {};
    }
  }
  // The sender is made before `input` is moved from. It refers to the backend object itself, which
  // stays at its address when the unique_ptr moves, so both parts drive the same device.
  auto scan_codes = std::make_unique<LinuxScanCodeSender>(*input);
  return {std::move(input), std::move(scan_codes)};
}

std::unique_ptr<KeyboardHook> LinuxInputFacilities::make_keyboard_hook_impl(std::string* why) {
  return make_keyboard_hook(display_name_, why);
}

std::unique_ptr<MouseHook> LinuxInputFacilities::make_mouse_hook_impl(std::string* why) {
  return make_mouse_hook(display_name_, why);
}

std::unique_ptr<JoystickLayer> LinuxInputFacilities::make_joystick_layer_impl() {
  return make_joystick_layer();
}

}  // namespace quorix
