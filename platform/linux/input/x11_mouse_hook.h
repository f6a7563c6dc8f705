#pragma once
// The global mouse hook on an X server: raw button events of XInput 2 on the root window, which
// the server sends for every pointer of the desktop whichever window the pointer is over, and
// even while another client grabs the pointer. The events keep going to their windows as usual.
//
// Button numbers are the device's own (before any left-handed swap): 1 left, 2 middle, 3 right,
// 4 to 7 the wheel (reported once, as Wheel), 8 back, 9 forward.
//
// Events are selected only while a handler is installed. The facility keeps one connection
// and one thread of its own, which reads the events and runs the handlers; it ends in the
// destructor.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/input/x11_display.h"
#include "platform/mouse_hook.h"
#include "platform/unique_fd.h"

namespace quorix {

class X11MouseHook final : public MouseHook {
 public:
  // Opens `display_name` (empty: $DISPLAY). Throws InputError when the display cannot be opened
  // or lacks XInput 2.2.
  explicit X11MouseHook(const std::string& display_name = "");
  ~X11MouseHook() override;
  X11MouseHook(const X11MouseHook&) = delete;
  X11MouseHook& operator=(const X11MouseHook&) = delete;

 protected:
  void install_impl(HookId id, Handler handler) override;
  void remove_impl(HookId id) override;

 private:
  void select_locked(bool on);
  void event_loop();
  void wake();

  X11Display display_;
  int xi_opcode_ = 0;
  std::mutex handlers_mutex_;
  std::map<HookId, Handler> handlers_;  // guarded by handlers_mutex_
  // Held while handlers run, so that remove() can wait for a delivery in progress.
  std::mutex delivery_mutex_;
  UniqueFd wake_fd_;  // wakes the event loop
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorix
