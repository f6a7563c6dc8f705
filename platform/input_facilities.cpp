/*
 * Makes each input facility at the first request its backend can satisfy and keeps it while the
 * object lives. Makers and getters share one mutex, so two threads asking together never make a
 * facility twice. A member is replaced only while null, so the raw pointers from the getters stay
 * valid until the object goes.
 */
#include "platform/input_facilities.h"

#include <utility>

namespace quorix {

bool InputFacilities::synthetic_input() {
  std::lock_guard lock(mutex_);
  if (input_) return true;
  std::string why;
  SyntheticInputParts parts = make_synthetic_input_impl(&why);
  // Only a null input means failure: scan_codes may be null beside a usable input, and a sender
  // given without an input is dropped.
  if (!parts.input) {
    input_cause_ = std::move(why);
    return false;
  }
  input_ = std::move(parts.input);
  scan_codes_ = std::move(parts.scan_codes);
  input_cause_.clear();
  return true;
}

bool InputFacilities::keyboard() {
  std::lock_guard lock(mutex_);
  if (!keyboard_hook_) {
    std::string why;
    keyboard_hook_ = make_keyboard_hook_impl(&why);
    // Success clears the reason left by an earlier failed try.
    keyboard_cause_ = keyboard_hook_ ? std::string() : std::move(why);
  }
  return keyboard_hook_ != nullptr;
}

bool InputFacilities::mouse() {
  std::lock_guard lock(mutex_);
  if (!mouse_hook_) {
    std::string why;
    mouse_hook_ = make_mouse_hook_impl(&why);
    mouse_cause_ = mouse_hook_ ? std::string() : std::move(why);
  }
  return mouse_hook_ != nullptr;
}

bool InputFacilities::joystick() {
  std::lock_guard lock(mutex_);
  if (!joysticks_) joysticks_ = make_joystick_layer_impl();
  return joysticks_ != nullptr;
}

void InputFacilities::make_all() {
  // No lock is held here, since each call takes the non-recursive mutex_ itself. Results are
  // ignored, so one failure does not stop the rest.
  synthetic_input();
  keyboard();
  mouse();
  joystick();
}

std::string InputFacilities::synthetic_input_cause() const {
  std::lock_guard lock(mutex_);
  return input_cause_;
}

std::string InputFacilities::keyboard_cause() const {
  std::lock_guard lock(mutex_);
  return keyboard_cause_;
}

std::string InputFacilities::mouse_cause() const {
  std::lock_guard lock(mutex_);
  return mouse_cause_;
}

SyntheticInput* InputFacilities::input() const {
  std::lock_guard lock(mutex_);
  return input_.get();
}

ScanCodeSender* InputFacilities::scan_codes() const {
  std::lock_guard lock(mutex_);
  return scan_codes_.get();
}

KeyboardHook* InputFacilities::keyboard_hook() const {
  std::lock_guard lock(mutex_);
  return keyboard_hook_.get();
}

MouseHook* InputFacilities::mouse_hook() const {
  std::lock_guard lock(mutex_);
  return mouse_hook_.get();
}

JoystickLayer* InputFacilities::joysticks() const {
  std::lock_guard lock(mutex_);
  return joysticks_.get();
}

}  // namespace quorix
