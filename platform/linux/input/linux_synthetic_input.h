#pragma once
// The Linux synthetic-input backends share the key table: a name becomes the evdev code of its
// position, and the backend sends that code. The raw scan-code path goes to the same backend:
// PC set-1 scan codes of the main block (1..88, the 102nd key's 86 among them) are equal to
// their evdev codes.
#include <memory>
#include <string_view>

#include "platform/synthetic_input.h"
#include "support/clock.h"

namespace quorix {

class LinuxSyntheticInput : public SyntheticInput {
 public:
  using SyntheticInput::SyntheticInput;
  // "uinput" or "XTest".
  virtual std::string_view backend_name() const = 0;
  // Presses or releases one key by evdev code, without the pause. Throws InputError.
  virtual void send_code(int evdev_code, bool key_up) = 0;

 protected:
  void key_down_impl(std::string_view name) override;
  void key_up_impl(std::string_view name) override;
};

// Sends raw scan codes through a synthetic-input backend, which must outlive it.
class LinuxScanCodeSender final : public ScanCodeSender {
 public:
  explicit LinuxScanCodeSender(LinuxSyntheticInput& input) : input_(input) {}

 protected:
  void send_impl(int scan_code, bool key_up) override { input_.send_code(scan_code, key_up); }

 private:
  LinuxSyntheticInput& input_;
};

// The best backend this session offers: a uinput virtual keyboard and mouse when /dev/uinput
// can be written (seen by every program, X11 or Wayland, as real hardware), else XTest on the
// X display of $DISPLAY; null when neither is usable. `clock` must outlive the result.
std::unique_ptr<LinuxSyntheticInput> make_synthetic_input(Clock& clock);

}  // namespace quorix
