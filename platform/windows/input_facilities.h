#pragma once
// The input facilities of the Windows desktop, each made on its own and null when the system
// refuses it, with the reason why: a hook the system will not install takes no other facility
// with it. SendInput needs nothing to be made; the hooks each start their own threads.
//
// Threads: every method may be called from any thread; a facility, once made, stays until the
// object goes.
#include <memory>
#include <mutex>
#include <string>

#include "platform/keyboard_hook.h"
#include "platform/mouse_hook.h"
#include "platform/synthetic_input.h"
#include "support/clock.h"

namespace quorix {

class WindowsInputFacilities {
 public:
  // `clock` paces the synthetic input and must outlive this object.
  explicit WindowsInputFacilities(Clock& clock) : clock_(clock) {}
  WindowsInputFacilities(const WindowsInputFacilities&) = delete;
  WindowsInputFacilities& operator=(const WindowsInputFacilities&) = delete;

  // Each makes its facility on the first call that can, and tells whether it is there.
  bool synthetic_input();
  bool keyboard();
  bool mouse();
  // Why a hook is missing ("" while it is there or was not asked for).
  std::string keyboard_cause() const;
  std::string mouse_cause() const;

  // The facilities (null: missing), owned here.
  SyntheticInput* input() const;
  ScanCodeSender* scan_codes() const;
  KeyboardHook* keyboard_hook() const;
  MouseHook* mouse_hook() const;

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  std::unique_ptr<SyntheticInput> input_;
  std::unique_ptr<ScanCodeSender> scan_codes_;
  std::unique_ptr<KeyboardHook> keyboard_hook_;
  std::unique_ptr<MouseHook> mouse_hook_;
  std::string keyboard_cause_;
  std::string mouse_cause_;
};

}  // namespace quorix
