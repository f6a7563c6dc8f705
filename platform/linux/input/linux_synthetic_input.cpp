#include "platform/linux/input/linux_synthetic_input.h"

#include "platform/linux/input/key_names.h"
#include "platform/linux/input/uinput_input.h"
#include "platform/linux/input/xtest_input.h"

namespace quorix {

void LinuxSyntheticInput::key_down_impl(std::string_view name) {
  send_code(evdev_code_or_throw(name), false);
}

void LinuxSyntheticInput::key_up_impl(std::string_view name) {
  send_code(evdev_code_or_throw(name), true);
}

std::unique_ptr<LinuxSyntheticInput> make_synthetic_input(Clock& clock) {
  if (UinputInput::device_writable()) {
    try {
      return std::make_unique<UinputInput>(clock);
    } catch (const InputError&) {
      // A node we may open but not drive (no uinput module behind it): try the X server.
    }
  }
  try {
    return std::make_unique<XTestInput>(clock);
  } catch (const InputError&) {
    return nullptr;
  }
}

}  // namespace quorix
