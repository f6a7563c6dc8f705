/*
 * Opens its own connection to an X server and reports what that server has received from other
 * clients. The constructor subscribes to raw XInput 2 events, which then queue up on the
 * connection until wait_events() turns them into text. The key state and keysym queries are direct
 * requests to the server and leave the collected events alone. An observer has to exist before the
 * input it is meant to record, since earlier events are not delivered to it.
 */
#include "tests/platform_input/x_observer.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <chrono>
#include <stdexcept>

namespace quorix::test {

XObserver::XObserver(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("observer cannot open " + display);
  int event_base = 0, error_base = 0;
  // The opcode is kept because wait_events() needs it to tell XInput's generic events from those
  // of other extensions.
  if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event_base, &error_base)) {
    throw std::runtime_error("no XInput on " + display);
  }
  int major = 2, minor = 2;
  XIQueryVersion(display_, &major, &minor);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  // Raw events can be selected only on a root window. Asking for master devices alone avoids a
  // second report of the same press from the slave device behind it.
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  // Waits until the server has handled the selection, so input sent by another client after the
  // constructor returns is not missed.
  XSync(display_, False);
}

XObserver::~XObserver() {
  XCloseDisplay(display_);
}

bool XObserver::keycode_down(int keycode) {
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  // The server gives 256 keys as bits, eight to a byte: keycode 37 is bit 5 of byte 4. The keycode
  // must lie in 0 to 255.
  return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

KeySym XObserver::keysym_at(int keycode) {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  XkbDescPtr desc = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (desc == nullptr) return NoSymbol;
  KeySym keysym = NoSymbol;
  if (XkbKeyNumGroups(desc, keycode) > 0) {
    // A key may have fewer groups than the keyboard, so the active group is wrapped: group 1 on a
    // key with one group gives 1 % 1 = 0.
    keysym = XkbKeySymEntry(desc, keycode, 0, state.group % XkbKeyNumGroups(desc, keycode));
  }
  XkbFreeKeyboard(desc, 0, True);
  return keysym;
}

std::vector<std::string> XObserver::wait_events(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    // The queue is drained before the count is checked, so the result may hold more than count
    // events. After the deadline it may hold fewer.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) continue;
      if (!XGetEventData(display_, cookie)) continue;
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      switch (cookie->evtype) {
        case XI_RawKeyPress:
          seen_.push_back("key " + std::to_string(raw->detail) + " down");
          break;
        case XI_RawKeyRelease:
          seen_.push_back("key " + std::to_string(raw->detail) + " up");
          break;
        case XI_RawButtonPress:
          seen_.push_back("button " + std::to_string(raw->detail) + " down");
          break;
        case XI_RawButtonRelease:
          seen_.push_back("button " + std::to_string(raw->detail) + " up");
          break;
        default:
          break;
      }
      XFreeEventData(display_, cookie);
    }
    if (seen_.size() >= count || std::chrono::steady_clock::now() >= deadline) break;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    // The short timeout makes the loop look at the deadline again even when nothing arrives.
    poll(&fd, 1, 50);
  }
  std::vector<std::string> out;
  out.swap(seen_);
  return out;
}

}  // namespace quorix::test
