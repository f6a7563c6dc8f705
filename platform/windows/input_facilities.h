#pragma once
// The input facilities of the Windows desktop: SendInput, the low-level keyboard and mouse
// hooks and the SDL2 joysticks. A hook the system will not install takes no other facility with
// it. SendInput needs nothing to be made; the hooks and the joystick layer each start their own
// threads.
#include <memory>
#include <string>

#include "platform/input_facilities.h"
#include "platform/joystick.h"
#include "platform/keyboard_hook.h"
#include "platform/mouse_hook.h"
#include "platform/synthetic_input.h"
#include "support/clock.h"

namespace quorix {

class WindowsInputFacilities final : public InputFacilities {
 public:
  // `clock` paces the synthetic input and must outlive this object.
  explicit WindowsInputFacilities(Clock& clock) : clock_(clock) {}

 protected:
  SyntheticInputParts make_synthetic_input_impl(std::string* why) override;
  std::unique_ptr<KeyboardHook> make_keyboard_hook_impl(std::string* why) override;
  std::unique_ptr<MouseHook> make_mouse_hook_impl(std::string* why) override;
  std::unique_ptr<JoystickLayer> make_joystick_layer_impl() override;

 private:
  Clock& clock_;
};

}  // namespace quorix
