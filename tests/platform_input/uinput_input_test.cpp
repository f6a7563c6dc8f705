// The uinput backend, where this machine lets us create input devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/input/uinput_input.h"
#include "support/clock.h"

namespace quorix {
namespace {

TEST(UinputInput, CreatesAKeyboardAndMouseDeviceAndSendsKeys) {
  // Creating a device needs write access to uinput, which many machines refuse, so the test is
  // skipped there instead of failing.
  if (!UinputInput::device_writable()) {
    GTEST_SKIP() << UinputInput::DEFAULT_DEVICE
                 << " is missing or not writable here (no uinput module, or no rights)";
  }
  FakeClock clock;
  UinputInput input(clock);
  EXPECT_EQ(input.backend_name(), "uinput");
  // The kernel's name for the device may be unknown; only the name check then falls away.
  if (!input.sys_name().empty()) {
    std::ifstream name_file("/sys/devices/virtual/input/" + input.sys_name() + "/name");
    std::string name;
    std::getline(name_file, name);
    EXPECT_EQ(name, "QUORIX virtual input");
  }
  // These events reach the running system, so each press is followed by its release.
  EXPECT_NO_THROW(input.key_down("shift"));
  EXPECT_NO_THROW(input.key_up("shift"));
  EXPECT_NO_THROW(input.mouse_down(MouseButton::Left));
  EXPECT_NO_THROW(input.mouse_up(MouseButton::Left));
  EXPECT_THROW(input.key_down("nosuchkey"), InputError);
}

// Needs no uinput on the machine: the path does not exist, and the constructor itself must throw.
TEST(UinputInput, MissingDeviceIsAnInputError) {
  FakeClock clock;
  EXPECT_FALSE(UinputInput::device_writable("/nonexistent/uinput"));
  EXPECT_THROW(UinputInput(clock, "/nonexistent/uinput"), InputError);
}

}  // namespace
}  // namespace quorix
