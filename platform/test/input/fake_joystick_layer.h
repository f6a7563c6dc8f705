#pragma once
// A joystick layer for tests: devices are plugged, pressed and unplugged by the test. Like the
// real library, a button change shows only after the next pump(), and enumerate() sees the
// devices plugged in now.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/joystick.h"

namespace quorix {

class FakeJoystickLayer final : public JoystickLayer {
 public:
  // Plugs a device in; gives its id.
  int plug(const std::string& name, std::optional<std::string> guid, int num_buttons);
  void unplug(int device_id);
  void set_button(int device_id, int button, bool down);

  // The next start() calls throw InputError(text) until cleared with nullopt.
  void fail_start(std::optional<std::string> text);
  void fail_enumerate(std::optional<std::string> text);
  void fail_pump(std::optional<std::string> text);

  int start_calls() const;
  int enumerate_calls() const;
  int pump_calls() const;

 protected:
  std::string library_name_impl() const override { return "SDL2"; }
  void start_impl() override;
  std::vector<JoystickDeviceInfo> enumerate_impl() override;
  void pump_impl() override;
  bool button_pressed_impl(int device_id, int button) override;

 private:
  struct Device {
    JoystickDeviceInfo info;
    std::vector<bool> pending;  // as set by the test
    std::vector<bool> seen;     // as of the last pump
    bool plugged = true;
  };
  mutable std::mutex mutex_;
  std::map<int, Device> devices_;  // by id, in plugging order
  int next_id_ = 100;
  bool started_ = false;
  std::optional<std::string> fail_start_, fail_enumerate_, fail_pump_;
  int start_calls_ = 0, enumerate_calls_ = 0, pump_calls_ = 0;
};

}  // namespace quorix
