#pragma once
// One connection to the X server for one facility.
//
// Xlib's own locking is switched on before the first connection, and each facility keeps its
// connection to itself, behind its own mutex, so that no two threads interleave requests and
// replies of one facility. A lost connection (the X server went away) does not end the process:
// the connection is marked lost and every later use gives an InputError.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// Xlib's own declaration, so that this header does not bring in Xlib's macros.
typedef struct _XDisplay Display;

namespace quorix {

// Makes Xlib safe for threads. Must come before any other Xlib call of the process (the web
// view's toolkit opens its display early): the program's first step.
void prepare_xlib_for_threads();

class X11Display {
 public:
  // Opens `display_name` (empty: $DISPLAY). Throws InputError when it cannot be opened.
  explicit X11Display(const std::string& display_name);
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  Display* get() const { return display_; }
  std::mutex& mutex() { return mutex_; }
  bool lost() const { return lost_.load(); }
  // Throws InputError when the connection has been lost.
  void check_alive() const;
  const std::string& name() const { return name_; }

 private:
  static void on_io_error(Display* display, void* self);

  Display* display_ = nullptr;
  std::mutex mutex_;
  std::atomic<bool> lost_{false};
  std::string name_;
};

}  // namespace quorix
