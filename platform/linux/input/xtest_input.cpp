#include "platform/linux/input/xtest_input.h"

#include <X11/extensions/XTest.h>

#include "platform/linux/input/key_names.h"

namespace quorix {

XTestInput::XTestInput(Clock& clock, const std::string& display_name, double pause_s)
    : LinuxSyntheticInput(clock, pause_s), display_(display_name) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_.get(), &event_base, &error_base, &major, &minor)) {
    throw InputError("l'affichage X « " + display_.name() + " » n'a pas l'extension XTest");
  }
  XDisplayKeycodes(display_.get(), &min_keycode_, &max_keycode_);
}

void XTestInput::send_code(int evdev_code, bool key_up) {
  const int keycode = evdev_code + X_KEYCODE_OFFSET;
  // A keycode outside the server's range would be refused asynchronously, out of our reach.
  if (keycode < min_keycode_ || keycode > max_keycode_) {
    throw InputError("code de touche " + std::to_string(evdev_code) +
                     " hors de portée du serveur X");
  }
  std::lock_guard lock(display_.mutex());
  display_.check_alive();
  XTestFakeKeyEvent(display_.get(), static_cast<unsigned>(keycode), key_up ? False : True,
                    CurrentTime);
  // Once XSync returns, the server has the event: a reader of its state sees the key down.
  XSync(display_.get(), False);
  display_.check_alive();
}

void XTestInput::send_button(MouseButton button, bool down) {
  unsigned x_button = 1;
  switch (button) {
    case MouseButton::Left:
      x_button = 1;
      break;
    case MouseButton::Middle:
      x_button = 2;
      break;
    case MouseButton::Right:
      x_button = 3;
      break;
  }
  std::lock_guard lock(display_.mutex());
  display_.check_alive();
  XTestFakeButtonEvent(display_.get(), x_button, down ? True : False, CurrentTime);
  // Once XSync returns, the server has the event: a reader of its state sees the key down.
  XSync(display_.get(), False);
  display_.check_alive();
}

void XTestInput::mouse_down_impl(MouseButton button) {
  send_button(button, true);
}

void XTestInput::mouse_up_impl(MouseButton button) {
  send_button(button, false);
}

}  // namespace quorix
