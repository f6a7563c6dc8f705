#pragma once
// The input facilities of a Linux desktop session: a uinput device or XTest for synthetic input,
// the X11 hooks and the SDL2 joysticks. One that fails (no X display on a Wayland-only session
// or a server, no /dev/uinput) takes no other with it.
#include <memory>
#include <string>

#include "platform/input_facilities.h"
#include "platform/joystick.h"
#include "platform/keyboard_hook.h"
#include "platform/linux/input/linux_synthetic_input.h"
#include "platform/mouse_hook.h"
#include "support/clock.h"

namespace quorix {

// The keyboard hook on the X display `display_name` (empty: $DISPLAY); null without a usable X
// display, with the reason in `why` when given.
std::unique_ptr<KeyboardHook> make_keyboard_hook(const std::string& display_name = "",
                                                 std::string* why = nullptr);
// The mouse hook on that display; null without X or XInput 2.2.
std::unique_ptr<MouseHook> make_mouse_hook(const std::string& display_name = "",
                                           std::string* why = nullptr);
// The SDL2 joystick layer (not started: start() says whether joysticks can be used).
std::unique_ptr<JoystickLayer> make_joystick_layer();

class LinuxInputFacilities final : public InputFacilities {
 public:
  // `clock` paces the synthetic input and must outlive this object. `display_name` empty: the
  // display of $DISPLAY; `uinput_device`: the node a virtual keyboard is made with.
  explicit LinuxInputFacilities(Clock& clock, std::string display_name = "",
                                std::string uinput_device = "/dev/uinput");

 protected:
  SyntheticInputParts make_synthetic_input_impl(std::string* why) override;
  std::unique_ptr<KeyboardHook> make_keyboard_hook_impl(std::string* why) override;
  std::unique_ptr<MouseHook> make_mouse_hook_impl(std::string* why) override;
  std::unique_ptr<JoystickLayer> make_joystick_layer_impl() override;

 private:
  Clock& clock_;
  const std::string display_name_;
  const std::string uinput_device_;
};

}  // namespace quorix
