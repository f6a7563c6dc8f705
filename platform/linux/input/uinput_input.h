#pragma once
// Synthetic input through a uinput virtual device: the kernel sees a new keyboard and mouse, so
// every program (X11 or Wayland, and games that read devices directly) takes the events as
// hardware input, by position.
#include <mutex>
#include <string>

#include "platform/linux/input/linux_synthetic_input.h"

namespace quorix {

class UinputInput final : public LinuxSyntheticInput {
 public:
  static constexpr const char* DEFAULT_DEVICE = "/dev/uinput";
  // The desktop needs a moment to take a new device in; events sent before are lost.
  static constexpr double SETTLE_S = 0.3;

  // Whether `path` exists and this process may write to it.
  static bool device_writable(const std::string& path = DEFAULT_DEVICE);

  // Creates the virtual device, then waits SETTLE_S on `clock`. Throws InputError.
  explicit UinputInput(Clock& clock, const std::string& path = DEFAULT_DEVICE,
                       double pause_s = PAUSE_S);
  ~UinputInput() override;
  UinputInput(const UinputInput&) = delete;
  UinputInput& operator=(const UinputInput&) = delete;

  std::string_view backend_name() const override { return "uinput"; }
  void send_code(int evdev_code, bool key_up) override;
  // The kernel's name of the device's event node folder ("inputN" under /sys/class/input), for
  // tests and diagnostics; empty when the kernel does not tell.
  const std::string& sys_name() const { return sys_name_; }

 protected:
  void mouse_down_impl(MouseButton button) override;
  void mouse_up_impl(MouseButton button) override;

 private:
  void emit_key(int code, int value);

  std::mutex mutex_;
  int fd_ = -1;
  std::string sys_name_;
};

}  // namespace quorix
