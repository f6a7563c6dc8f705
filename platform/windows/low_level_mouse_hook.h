#pragma once
// The global mouse hook on Windows: a low-level mouse hook (WH_MOUSE_LL), which sees every
// button of the desktop, pressed or injected, before any window does, and always hands it on.
//
// Buttons: left, right, middle, and the side buttons (XBUTTON1 is Back, XBUTTON2 Forward: the
// usual push-to-talk buttons); the vertical and horizontal wheels are reported as Wheel. The
// raw button numbers are those of the other systems' backends: 1 left, 2 middle, 3 right, 4 the
// wheel, 8 back, 9 forward.
//
// The facility keeps one thread of its own, which installs the hook, runs its message loop and
// calls the handlers from within the hook (they must be quick: the system drops a hook that
// keeps it waiting). The thread ends in the destructor.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mouse_hook.h"

namespace quorix::windows {
class LowLevelHookThread;
}

namespace quorix {

class LowLevelMouseHook final : public MouseHook {
 public:
  // Throws InputError with the system's reason when the hook cannot be installed.
  LowLevelMouseHook();
  ~LowLevelMouseHook() override;
  LowLevelMouseHook(const LowLevelMouseHook&) = delete;
  LowLevelMouseHook& operator=(const LowLevelMouseHook&) = delete;

  // What the hook thread's procedure does with one event; public for that procedure only.
  void on_event(const MouseHookEvent& event) noexcept;

 protected:
  void install_impl(HookId id, Handler handler) override;
  void remove_impl(HookId id) override;

 private:
  // Held while handlers run, so that remove() returns only once its handler is done.
  std::mutex mutex_;
  std::map<HookId, Handler> handlers_;
  // Last: its procedure uses everything above.
  std::unique_ptr<windows::LowLevelHookThread> hook_thread_;
};

// The factory that the program's start-up calls: null when the system refuses the hook, with
// its reason in `why` when given.
std::unique_ptr<MouseHook> make_windows_mouse_hook(std::string* why = nullptr);

}  // namespace quorix
