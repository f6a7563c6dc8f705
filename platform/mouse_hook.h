#pragma once
// The global mouse: handlers that see every button press and release of the desktop, in any
// window, without taking the events away from it.
//
// Threads: install and remove may be called from any thread. Handlers run on the facility's own
// thread, one event at a time, in the order of the events; a handler must be quick (record and
// signal) and must not call install or remove itself. An exception escaping a handler is
// dropped. Once remove() has returned, that handler is never called again.
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/synthetic_input.h"  // InputError

namespace quorix {

enum class MouseHookAction { Down, Up, Wheel };
enum class MouseHookButton { Left, Right, Middle, Back, Forward, Other };

struct MouseHookEvent {
  MouseHookAction action = MouseHookAction::Down;
  MouseHookButton button = MouseHookButton::Other;  // for Wheel: Other
  int raw_button = 0;  // the device's own button number, for Other and diagnostics
};

class MouseHook {
 public:
  using HookId = std::uint64_t;
  using Handler = std::function<void(const MouseHookEvent&)>;

  virtual ~MouseHook() = default;

  // Starts delivering events to `handler`. Events made after install() returned are delivered.
  // Throws InputError with the system's reason when the hook cannot be installed.
  HookId install(Handler handler);
  // Stops delivering to that handler. Unknown ids are ignored; never throws.
  void remove(HookId id) noexcept;

 protected:
  virtual void install_impl(HookId id, Handler handler) = 0;
  virtual void remove_impl(HookId id) = 0;

 private:
  std::atomic<std::uint64_t> next_id_{1};
};

// Removes its hook when it goes out of scope.
class ScopedMouseHook {
 public:
  ScopedMouseHook(MouseHook& hook, MouseHook::Handler handler)
      : hook_(hook), id_(hook.install(std::move(handler))) {}
  ~ScopedMouseHook() { hook_.remove(id_); }
  ScopedMouseHook(const ScopedMouseHook&) = delete;
  ScopedMouseHook& operator=(const ScopedMouseHook&) = delete;

 private:
  MouseHook& hook_;
  MouseHook::HookId id_ = 0;
};

}  // namespace quorix
