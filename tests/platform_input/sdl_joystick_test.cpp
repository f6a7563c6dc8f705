// The SDL2 joystick layer with SDL's own virtual joysticks.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/input/sdl_joystick.h"

namespace quorix {
namespace {

// Gives a copy of the first device with that name, so the result stays valid when the list passed
// in is a temporary, as in find(layer.enumerate(), ...).
std::optional<JoystickDeviceInfo> find(const std::vector<JoystickDeviceInfo>& devices,
                                       const std::string& name) {
  for (const auto& device : devices) {
    if (device.name == name) return device;
  }
  return std::nullopt;
}

// An SDL GUID is 16 bytes, which makes 32 hexadecimal digits as text.
bool is_hex32(const std::string& text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(c) != 0; });
}

TEST(SdlJoystickLayer, ListsVirtualDevicesWithNameGuidAndButtons) {
  SdlJoystickLayer layer;
  EXPECT_EQ(layer.library_name(), "SDL2");
  // Only this test starts the layer explicitly; the others attach a device straight away.
  ASSERT_NO_THROW(layer.start());
  layer.attach_virtual("QX Throttle", 12);
  layer.attach_virtual("QX Stick", 4);
  auto devices = layer.enumerate();
  auto throttle = find(devices, "QX Throttle");
  auto stick = find(devices, "QX Stick");
  ASSERT_TRUE(throttle && stick);
  EXPECT_EQ(throttle->num_buttons, 12);
  EXPECT_EQ(stick->num_buttons, 4);
  ASSERT_TRUE(throttle->guid && stick->guid);
  EXPECT_TRUE(is_hex32(*throttle->guid)) << *throttle->guid;
  EXPECT_NE(*throttle->guid, *stick->guid);
  EXPECT_NE(throttle->id, stick->id);
  // In attachment order, and a second enumeration gives the same ids.
  EXPECT_LT(std::find(devices.begin(), devices.end(), *throttle),
            std::find(devices.begin(), devices.end(), *stick));
  EXPECT_EQ(layer.enumerate(), devices);
}

// A button change is read back after a pump, so each set_virtual_button() is followed by one
// before the check.
TEST(SdlJoystickLayer, ButtonStateShowsAfterThePump) {
  SdlJoystickLayer layer;
  layer.attach_virtual("QX Pad", 6);
  auto pad = find(layer.enumerate(), "QX Pad");
  ASSERT_TRUE(pad);
  layer.pump();
  EXPECT_FALSE(layer.button_pressed(pad->id, 3));
  layer.set_virtual_button(pad->id, 3, true);
  layer.pump();
  EXPECT_TRUE(layer.button_pressed(pad->id, 3));
  EXPECT_FALSE(layer.button_pressed(pad->id, 2));
  layer.set_virtual_button(pad->id, 3, false);
  layer.pump();
  EXPECT_FALSE(layer.button_pressed(pad->id, 3));
  // With 6 buttons the valid indices are 0 to 5, so 6 and -1 lie just outside; the last call uses
  // an id that no device has.
  EXPECT_THROW(layer.button_pressed(pad->id, 6), InputError);
  EXPECT_THROW(layer.button_pressed(pad->id, -1), InputError);
  EXPECT_THROW(layer.button_pressed(987654, 0), InputError);
}

TEST(SdlJoystickLayer, UnpluggedDeviceFailsItsReadsAndLeavesTheList) {
  SdlJoystickLayer layer;
  layer.attach_virtual("QX Gone", 2);
  layer.attach_virtual("QX Stays", 2);
  auto devices = layer.enumerate();
  auto gone = find(devices, "QX Gone");
  auto stays = find(devices, "QX Stays");
  ASSERT_TRUE(gone && stays);
  layer.set_virtual_button(stays->id, 1, true);
  layer.detach_virtual(gone->id);
  layer.pump();
  try {
    // Button 0 exists on this two-button device, so the error comes from the unplugging and not
    // from the index.
    layer.button_pressed(gone->id, 0);
    FAIL() << "read of an unplugged device";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("QX Gone"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(layer.button_pressed(stays->id, 1));
  auto after = layer.enumerate();
  EXPECT_FALSE(find(after, "QX Gone"));
  ASSERT_TRUE(find(after, "QX Stays"));
  // Removing one device must not renumber the rest, since callers keep ids between enumerations.
  EXPECT_EQ(find(after, "QX Stays")->id, stays->id);
}

TEST(SdlJoystickLayer, CallsFromSeveralThreadsMeetOnlyOnItsOwnThread) {
  SdlJoystickLayer layer;
  layer.attach_virtual("QX Busy", 8);
  auto busy = find(layer.enumerate(), "QX Busy");
  ASSERT_TRUE(busy);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it; it doubles as a button
    // index, 0 to 3 of 8.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        try {
          layer.pump();
          layer.button_pressed(busy->id, t);
          // Runs at rounds 0, 50, 100 and 150, mixing listings with the reads.
          if (i % 50 == 0) layer.enumerate();
        } catch (const InputError&) {
          // Counted here because an exception leaving a thread's function would end the whole test
          // program.
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace quorix
