#pragma once
// Synthetic input through the X server's XTest extension: the server treats the events as if
// they came from its keyboard and pointer, by keycode, so the active layout never changes which
// physical key the game sees.
#include <string>

#include "platform/linux/input/linux_synthetic_input.h"
#include "platform/linux/input/x11_display.h"

namespace quorix {

class XTestInput final : public LinuxSyntheticInput {
 public:
  // Opens `display_name` (empty: $DISPLAY). Throws InputError when the display cannot be opened
  // or lacks XTest.
  explicit XTestInput(Clock& clock, const std::string& display_name = "", double pause_s = PAUSE_S);

  std::string_view backend_name() const override { return "XTest"; }
  void send_code(int evdev_code, bool key_up) override;

 protected:
  void mouse_down_impl(MouseButton button) override;
  void mouse_up_impl(MouseButton button) override;

 private:
  void send_button(MouseButton button, bool down);

  X11Display display_;
  int min_keycode_ = 8;
  int max_keycode_ = 255;
};

}  // namespace quorix
