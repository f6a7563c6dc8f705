#pragma once
// The input facilities of a desktop session: synthetic input with its raw scan-code path, the
// global keyboard and mouse hooks and the joystick layer. Each is made on its own and is null
// when the system cannot offer it, with the reason why: one that fails takes no other with it,
// and one that a first try could not make is tried again on the next call. Each system's
// backend says how a facility is made; the bookkeeping is the same everywhere.
//
// Threads: every method may be called from any thread; a facility, once made, stays until the
// object goes. The `*_impl` makers run under the object's lock, one at a time.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/joystick.h"
#include "platform/keyboard_hook.h"
#include "platform/mouse_hook.h"
#include "platform/synthetic_input.h"

namespace quorix {

class InputFacilities {
 public:
  InputFacilities() = default;
  InputFacilities(const InputFacilities&) = delete;
  InputFacilities& operator=(const InputFacilities&) = delete;
  virtual ~InputFacilities() = default;

  // Each makes its facility on the first call that can, and tells whether it is there.
  bool synthetic_input();
  bool keyboard();
  bool mouse();
  bool joystick();
  // Makes every facility, each on its own.
  void make_all();
  // Why the facility is missing ("" while it is there or was not asked for).
  std::string synthetic_input_cause() const;
  std::string keyboard_cause() const;
  std::string mouse_cause() const;

  // The facilities (null: missing), owned here.
  SyntheticInput* input() const;
  ScanCodeSender* scan_codes() const;
  KeyboardHook* keyboard_hook() const;
  MouseHook* mouse_hook() const;
  JoystickLayer* joysticks() const;

 protected:
  struct SyntheticInputParts {
    std::unique_ptr<SyntheticInput> input;  // null: not usable
    std::unique_ptr<ScanCodeSender> scan_codes;
  };
  // Each makes its facility, or gives null with the reason in `why`.
  virtual SyntheticInputParts make_synthetic_input_impl(std::string* why) = 0;
  virtual std::unique_ptr<KeyboardHook> make_keyboard_hook_impl(std::string* why) = 0;
  virtual std::unique_ptr<MouseHook> make_mouse_hook_impl(std::string* why) = 0;
  virtual std::unique_ptr<JoystickLayer> make_joystick_layer_impl() = 0;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<SyntheticInput> input_;        // under mutex_
  std::unique_ptr<ScanCodeSender> scan_codes_;   // under mutex_
  std::unique_ptr<KeyboardHook> keyboard_hook_;  // under mutex_
  std::unique_ptr<MouseHook> mouse_hook_;        // under mutex_
  std::unique_ptr<JoystickLayer> joysticks_;     // under mutex_
  std::string input_cause_;                      // under mutex_
  std::string keyboard_cause_;                   // under mutex_
  std::string mouse_cause_;                      // under mutex_
};

// A backend whose constructor throws InputError when the system refuses it: null then, with the
// reason in `why` (when given).
template <class Backend, class... Args>
std::unique_ptr<Backend> make_input_backend(std::string* why, Args&&... args) {
  try {
    return std::make_unique<Backend>(std::forward<Args>(args)...);
  } catch (const InputError& error) {
    if (why) *why = error.what();
    return nullptr;
  }
}

}  // namespace quorix
