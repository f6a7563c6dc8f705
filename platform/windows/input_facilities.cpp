#include "platform/windows/input_facilities.h"

#include "platform/windows/low_level_keyboard_hook.h"
#include "platform/windows/low_level_mouse_hook.h"
#include "platform/windows/send_input.h"

namespace quorix {

bool WindowsInputFacilities::synthetic_input() {
  std::lock_guard lock(mutex_);
  if (!input_) input_ = make_windows_synthetic_input(clock_);
  if (!scan_codes_) scan_codes_ = make_windows_scan_code_sender();
  return input_ != nullptr;
}

bool WindowsInputFacilities::keyboard() {
  std::lock_guard lock(mutex_);
  if (!keyboard_hook_) {
    std::string why;
    keyboard_hook_ = make_windows_keyboard_hook(&why);
    keyboard_cause_ = keyboard_hook_ ? std::string() : why;
  }
  return keyboard_hook_ != nullptr;
}

bool WindowsInputFacilities::mouse() {
  std::lock_guard lock(mutex_);
  if (!mouse_hook_) {
    std::string why;
    mouse_hook_ = make_windows_mouse_hook(&why);
    mouse_cause_ = mouse_hook_ ? std::string() : why;
  }
  return mouse_hook_ != nullptr;
}

std::string WindowsInputFacilities::keyboard_cause() const {
  std::lock_guard lock(mutex_);
  return keyboard_cause_;
}

std::string WindowsInputFacilities::mouse_cause() const {
  std::lock_guard lock(mutex_);
  return mouse_cause_;
}

SyntheticInput* WindowsInputFacilities::input() const {
  std::lock_guard lock(mutex_);
  return input_.get();
}

ScanCodeSender* WindowsInputFacilities::scan_codes() const {
  std::lock_guard lock(mutex_);
  return scan_codes_.get();
}

KeyboardHook* WindowsInputFacilities::keyboard_hook() const {
  std::lock_guard lock(mutex_);
  return keyboard_hook_.get();
}

MouseHook* WindowsInputFacilities::mouse_hook() const {
  std::lock_guard lock(mutex_);
  return mouse_hook_.get();
}

}  // namespace quorix
