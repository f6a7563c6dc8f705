#pragma once
// What the X server knows of a window, read on a connection of the test's own (kept apart
// from the test files: the X headers' macros clash with the test framework).
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace quorix::test {

// The X window of a realised GTK window (GTK thread).
unsigned long x_window_of(GtkWidget* widget);

struct XWindowFacts {
  int input_rectangles = -1;      // rectangles of the input shape; 0: clicks go through
  bool above = false;             // _NET_WM_STATE holds _NET_WM_STATE_ABOVE
  std::vector<long> motif_hints;  // _MOTIF_WM_HINTS (flags, functions, decorations, ...)
};

XWindowFacts read_x_window(unsigned long window);

}  // namespace quorix::test
