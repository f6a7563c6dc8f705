// The SDL2 joystick layer, the same source on Linux and on Windows (run under Wine): SDL's own
// virtual joysticks stand for the devices, and the system's real ones (none on a test machine,
// or the few Wine makes up) are only listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/hotkey_value.h"
#include "input/joystick_access.h"
#include "platform/sdl/sdl_joystick.h"
#include "support/clock.h"
#include "support/json.h"

namespace quorix {
namespace {

std::optional<JoystickDeviceInfo> find(const std::vector<JoystickDeviceInfo>& devices,
                                       const std::string& name) {
  for (const auto& device : devices) {
    if (device.name == name) return device;
  }
  return std::nullopt;
}

bool is_hex32(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

TEST(SdlJoystickLayer, StartsOnThisSystemAndListsItsDevicesInTheirForm) {
  auto layer = make_sdl_joystick_layer();
  ASSERT_NO_THROW(layer->start());
  ASSERT_NO_THROW(layer->start());  // started once, then nothing to do
  std::vector<JoystickDeviceInfo> devices;
  ASSERT_NO_THROW(devices = layer->enumerate());
  ASSERT_NO_THROW(layer->pump());
  for (const auto& device : devices) {
    EXPECT_GE(device.id, 0) << device.name;
    EXPECT_GE(device.num_buttons, 0) << device.name;
    if (device.guid) {
      EXPECT_TRUE(is_hex32(*device.guid)) << device.name << " " << *device.guid;
    }
    for (int button = 0; button < device.num_buttons; ++button) {
      EXPECT_NO_THROW(layer->button_pressed(device.id, button)) << device.name;
    }
  }
}

TEST(SdlJoystickLayer, EachLayerStopsSdlAndTheNextStartsItAfresh) {
  // One layer at a time, as the program has: a layer that goes takes SDL and its devices with
  // it, whether it was started or not, and the next one starts SDL again.
  for (int round = 0; round < 4; ++round) {
    SdlJoystickLayer layer;
    if (round % 2 == 1) continue;  // never started: its thread still ends
    const std::string name = "QX Round " + std::to_string(round);
    layer.attach_virtual(name, 3);
    auto devices = layer.enumerate();
    ASSERT_TRUE(find(devices, name)) << name;
    for (int earlier = 0; earlier < round; ++earlier) {
      EXPECT_FALSE(find(devices, "QX Round " + std::to_string(earlier))) << round;
    }
  }
}

TEST(SdlJoystickLayer, ListsVirtualDevicesWithNameGuidAndButtons) {
  SdlJoystickLayer layer;
  EXPECT_EQ(layer.library_name(), "SDL2");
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
    layer.button_pressed(gone->id, 0);
    FAIL() << "read of an unplugged device";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("QX Gone"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(layer.button_pressed(stays->id, 1));
  auto after = layer.enumerate();
  EXPECT_FALSE(find(after, "QX Gone"));
  ASSERT_TRUE(find(after, "QX Stays"));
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
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        try {
          layer.pump();
          layer.button_pressed(busy->id, t);
          if (i % 50 == 0) layer.enumerate();
        } catch (const InputError&) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// The listen hotkey's joystick value, as the panel builds it from a capture (the device's name
// and GUID as listed, a button index), is matched to the device and follows its button.
TEST(SdlJoystickHotkey, ValueBuiltFromTheListFollowsItsButton) {
  SdlJoystickLayer layer;
  FakeClock clock;
  std::vector<std::string> logged;
  JoystickAccess access(&layer, clock, [&](const std::string& line) { logged.push_back(line); });
  ASSERT_TRUE(access.ensure_ready());
  layer.attach_virtual("QX HOTAS Gauche", 16);
  layer.attach_virtual("QX HOTAS Droit", 16);
  auto devices = access.get_joysticks(true);
  auto left = find(devices, "QX HOTAS Gauche");
  auto right = find(devices, "QX HOTAS Droit");
  ASSERT_TRUE(left && right && left->guid && right->guid);
  layer.set_virtual_button(left->id, 11, true);
  layer.set_virtual_button(right->id, 2, true);

  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  struct Case {
    Json info;
    std::optional<bool> held;
  };
  const Case cases[] = {
      {{{"name", left->name}, {"guid", *left->guid}, {"button", 11}}, true},
      {{{"name", left->name}, {"guid", *left->guid}, {"button", 2}}, false},
      // The GUID names the device even under another name, in capitals and with blanks.
      {{{"name", "QX HOTAS Droit"}, {"guid", " " + upper(*left->guid) + " "}, {"button", 11}},
       true},
      // A GUID of another system or another port: the name finds the device.
      {{{"name", " qx hotas droit "}, {"guid", std::string(32, '0')}, {"button", 2}}, true},
      {{{"name", "QX HOTAS Droit"}, {"guid", nullptr}, {"button", 11}}, false},
      {{{"name", "QX Absent"}, {"guid", nullptr}, {"button", 0}}, std::nullopt},
      {{{"name", left->name}, {"guid", *left->guid}, {"button", 16}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string value = "joy:" + c.info.dump();
    auto decoded = joystick_hotkey_decode(value);
    ASSERT_TRUE(decoded) << value;
    EXPECT_EQ(access.button_is_held(*decoded), c.held) << value;
  }
  EXPECT_EQ(hotkey_display_label("joy:" + cases[0].info.dump(), "azerty"), "🕹 Bouton 12");

  layer.set_virtual_button(left->id, 11, false);
  EXPECT_EQ(access.button_is_held(cases[0].info), false);
  EXPECT_TRUE(logged.empty()) << logged.front();
}

}  // namespace
}  // namespace quorix
