/*
 * Drives one Xlib connection for the window tests. Windows are named by the raw ids that
 * find_window returns, and the other calls take those ids back; since a window can vanish in
 * between, the installed error handler lets a failed request come back as an ordinary failure
 * result. become_system_tray must run before dock_requested can report anything, because dock
 * requests are matched against the tray window it creates.
 */
#include "tests/app_native/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>
#include <vector>

namespace quorix::test {

namespace {

// Gives nothing when the property is missing or has another type. The length 1024 counts 32-bit
// units, so up to 4096 bytes are read.
std::optional<std::string> text_property(Display* display, Window window, Atom property,
                                         Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<char*>(data), count);
  // Freed before the type test, so that a mismatch does not leak the buffer Xlib allocated.
  XFree(data);
  if (actual != type) return std::nullopt;
  return text;
}

// A window of the program may go at any moment (it closes): asking about it then is no failure
// of the test, whose default handler would end the whole test program.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
  XSetErrorHandler(ignore_errors);
}

XClient::~XClient() {
  if (tray_window_ != 0) XDestroyWindow(display_, tray_window_);
  XCloseDisplay(display_);
}

std::optional<unsigned long> XClient::find_window(const std::string& title) {
  const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<unsigned long> found;
  // Looks at the root's direct children only and stops at the first match. _NET_WM_NAME comes
  // first because it holds UTF-8; a window with neither title compares unequal.
  for (unsigned int i = 0; i < count && !found; ++i) {
    std::optional<std::string> name = text_property(display_, children[i], net_name, utf8);
    if (!name) name = text_property(display_, children[i], XA_WM_NAME, XA_STRING);
    if (name == title) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool XClient::is_viewable(unsigned long window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  return attributes.map_state == IsViewable;
}

void XClient::ask_to_close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void XClient::become_system_tray() {
  tray_window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False), tray_window_,
                     CurrentTime);
  XSync(display_, False);
}

bool XClient::dock_requested() {
  const Atom opcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
  XSync(display_, False);
  // Empties the queue, dropping unrelated events; docked_ is never reset, so one request keeps the
  // answer true on later calls.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == ClientMessage && event.xclient.window == tray_window_ &&
        event.xclient.message_type == opcode && event.xclient.data.l[1] == 0)  // REQUEST_DOCK
      docked_ = true;
  }
  return docked_;
}

}  // namespace quorix::test
