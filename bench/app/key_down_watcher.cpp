/*
 * Selects raw key presses on a connection of its own, and a thread moves them into a queue as
 * keycode and time. Callers consume that queue in order of arrival, so a press made before
 * next_down is called still counts, unless clear dropped it. Once the thread runs, it alone uses
 * the connection until the destructor has joined it.
 */
#include "bench/app/key_down_watcher.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <stdexcept>

namespace quorix {

KeyDownWatcher::KeyDownWatcher(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("watcher cannot open " + display);
  int event_base = 0, error_base = 0;
  int major = 2, minor = 2;
  if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event_base, &error_base) ||
      XIQueryVersion(display_, &major, &minor) != Success) {
    XCloseDisplay(display_);
    throw std::runtime_error("no XInput 2 on " + display);
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  // Returns once the server has processed the selection, so a key pressed right after construction
  // is not missed.
  XSync(display_, False);
  thread_ = std::thread([this] { run(); });
}

KeyDownWatcher::~KeyDownWatcher() {
  stop_ = true;
  thread_.join();
  XCloseDisplay(display_);
}

std::optional<SteadyTime> KeyDownWatcher::next_down(int keycode, double timeout_s) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (true) {
    while (!seen_.empty()) {
      auto [code, at] = seen_.front();
      seen_.pop_front();
      if (code == keycode) return at;
    }
    // The deadline spans the whole call, whatever other keys arrive. A press queued just as it
    // expires still gets looked at.
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && seen_.empty())
      return std::nullopt;
  }
}

void KeyDownWatcher::clear() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void KeyDownWatcher::run() {
  while (!stop_) {
    // Blocks in poll until the server writes; the 50 ms bound only lets the destructor in.
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    // Events Xlib has already read no longer wake poll, hence the check first.
    if (XPending(display_) == 0) poll(&fd, 1, 50);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      // Taken before locking, so waiting for the mutex does not shift the stamp.
      const SteadyTime at = std::chrono::steady_clock::now();
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) continue;
      if (!XGetEventData(display_, cookie)) continue;
      if (cookie->evtype == XI_RawKeyPress) {
        const int code = static_cast<const XIRawEvent*>(cookie->data)->detail;
        {
          std::lock_guard lock(mutex_);
          seen_.emplace_back(code, at);
        }
        cv_.notify_all();
      }
      XFreeEventData(display_, cookie);
    }
  }
}

}  // namespace quorix
