/*
 * Reads facts about a window straight from the X server, for tests to compare with what GTK was
 * asked to do. A widget gives its X id first, and that id is then queried over a connection opened
 * and closed within the call.
 */
#include "tests/platform_gtk/x_window_props.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace quorix::test {
namespace {

std::vector<long> property(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands back format 32 items as longs, 8 bytes each on 64-bit Linux, so reading them as
    // 32-bit integers would split every value.
    auto* values = reinterpret_cast<long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

}  // namespace

unsigned long x_window_of(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  return window ? gdk_x11_window_get_xid(window) : 0;
}

XWindowFacts read_x_window(unsigned long window) {
  XWindowFacts facts;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return facts;
  int ordering = 0;
  // An empty input shape gives 0, so -1 stays free to mean that nothing was learnt.
  int count = -1;
  XRectangle* input = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
  if (input) XFree(input);
  facts.input_rectangles = count;
  const auto state = property(display, window, "_NET_WM_STATE");
  const long above = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
  facts.above = std::find(state.begin(), state.end(), above) != state.end();
  facts.motif_hints = property(display, window, "_MOTIF_WM_HINTS");
  XCloseDisplay(display);
  return facts;
}

}  // namespace quorix::test
