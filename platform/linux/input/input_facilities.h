#pragma once
// The input facilities of this desktop session, each made on its own and null when the session
// cannot offer it, with the reason why: one that fails (no X display on a Wayland-only session
// or a server, no /dev/uinput) takes no other with it. The program may hold all of them at once.
//
// Threads: every method may be called from any thread; a facility, once made, stays until the
// object goes.
#include <memory>
#include <mutex>
#include <string>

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

class InputFacilities {
 public:
  // `clock` paces the synthetic input and must outlive this object. `display_name` empty: the
  // display of $DISPLAY; `uinput_device`: the node a virtual keyboard is made with.
  explicit InputFacilities(Clock& clock, std::string display_name = "",
                           std::string uinput_device = "/dev/uinput");

  // Each makes its facility on the first call that can, and tells whether it is there.
  bool synthetic_input();
  bool keyboard();
  bool mouse();
  bool joystick();
  // Why the facility is missing ("" while it is there or was not asked for).
  std::string synthetic_input_cause() const;
  std::string keyboard_cause() const;
  std::string mouse_cause() const;

  // The facilities (null: missing), owned here.
  LinuxSyntheticInput* input() const;
  ScanCodeSender* scan_codes() const;
  KeyboardHook* keyboard_hook() const;
  MouseHook* mouse_hook() const;
  JoystickLayer* joysticks() const;

 private:
  Clock& clock_;
  const std::string display_name_;
  const std::string uinput_device_;
  mutable std::mutex mutex_;
  std::unique_ptr<LinuxSyntheticInput> input_;
  std::unique_ptr<LinuxScanCodeSender> scan_codes_;
  std::unique_ptr<KeyboardHook> keyboard_hook_;
  std::unique_ptr<MouseHook> mouse_hook_;
  std::unique_ptr<JoystickLayer> joysticks_;
  std::string input_cause_;
  std::string keyboard_cause_;
  std::string mouse_cause_;
};

}  // namespace quorix
