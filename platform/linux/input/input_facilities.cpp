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
  try {
    return std::make_unique<X11KeyboardHook>(display_name);
  } catch (const InputError& error) {
    if (why) *why = error.what();
    return nullptr;
  }
}

std::unique_ptr<MouseHook> make_mouse_hook(const std::string& display_name, std::string* why) {
  try {
    return std::make_unique<X11MouseHook>(display_name);
  } catch (const InputError& error) {
    if (why) *why = error.what();
    return nullptr;
  }
}

std::unique_ptr<JoystickLayer> make_joystick_layer() {
  return make_sdl_joystick_layer();
}

InputFacilities::InputFacilities(Clock& clock, std::string display_name, std::string uinput_device)
    : clock_(clock),
      display_name_(std::move(display_name)),
      uinput_device_(std::move(uinput_device)) {}

bool InputFacilities::synthetic_input() {
  std::lock_guard lock(mutex_);
  if (input_) return true;
  // A uinput device first: every program (X11 or Wayland) takes it for real hardware.
  std::string uinput_why;
  if (UinputInput::device_writable(uinput_device_)) {
    try {
      input_ = std::make_unique<UinputInput>(clock_, uinput_device_);
    } catch (const InputError& error) {
      uinput_why = error.what();  // a node we may open but not drive
    }
  } else {
    uinput_why = uinput_device_ + " n'est pas accessible en écriture";
  }
  if (!input_) {
    try {
      input_ = std::make_unique<XTestInput>(clock_, display_name_);
    } catch (const InputError& error) {
      input_cause_ = uinput_why + " ; XTest : " + error.what();
      return false;
    }
  }
  scan_codes_ = std::make_unique<LinuxScanCodeSender>(*input_);
  input_cause_.clear();
  return true;
}

bool InputFacilities::keyboard() {
  std::lock_guard lock(mutex_);
  if (!keyboard_hook_) keyboard_hook_ = make_keyboard_hook(display_name_, &keyboard_cause_);
  if (keyboard_hook_) keyboard_cause_.clear();
  return keyboard_hook_ != nullptr;
}

bool InputFacilities::mouse() {
  std::lock_guard lock(mutex_);
  if (!mouse_hook_) mouse_hook_ = make_mouse_hook(display_name_, &mouse_cause_);
  if (mouse_hook_) mouse_cause_.clear();
  return mouse_hook_ != nullptr;
}

bool InputFacilities::joystick() {
  std::lock_guard lock(mutex_);
  if (!joysticks_) joysticks_ = make_joystick_layer();
  return joysticks_ != nullptr;
}

std::string InputFacilities::synthetic_input_cause() const {
  std::lock_guard lock(mutex_);
  return input_cause_;
}
std::string InputFacilities::keyboard_cause() const {
  std::lock_guard lock(mutex_);
  return keyboard_cause_;
}
std::string InputFacilities::mouse_cause() const {
  std::lock_guard lock(mutex_);
  return mouse_cause_;
}

LinuxSyntheticInput* InputFacilities::input() const {
  std::lock_guard lock(mutex_);
  return input_.get();
}
ScanCodeSender* InputFacilities::scan_codes() const {
  std::lock_guard lock(mutex_);
  return scan_codes_.get();
}
KeyboardHook* InputFacilities::keyboard_hook() const {
  std::lock_guard lock(mutex_);
  return keyboard_hook_.get();
}
MouseHook* InputFacilities::mouse_hook() const {
  std::lock_guard lock(mutex_);
  return mouse_hook_.get();
}
JoystickLayer* InputFacilities::joysticks() const {
  std::lock_guard lock(mutex_);
  return joysticks_.get();
}

}  // namespace quorix
