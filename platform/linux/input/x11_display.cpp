#include "platform/linux/input/x11_display.h"

#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/synthetic_input.h"

namespace quorix {

void prepare_xlib_for_threads() {
  XInitThreads();
}

X11Display::X11Display(const std::string& display_name) {
  XInitThreads();
  const char* wanted = display_name.empty() ? nullptr : display_name.c_str();
  const char* env = std::getenv("DISPLAY");
  name_ = display_name.empty() ? (env ? env : "") : display_name;
  if (name_.empty()) {
    // Not a broken package: a Wayland-only session, or a machine without a desktop.
    throw InputError("aucun écran X (DISPLAY) : cette session n'a ni serveur X ni XWayland");
  }
  display_ = XOpenDisplay(wanted);
  if (display_ == nullptr) {
    throw InputError("impossible d'ouvrir l'affichage X « " + name_ + " »");
  }
  XSetIOErrorExitHandler(display_, &X11Display::on_io_error, this);
}

X11Display::~X11Display() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void X11Display::on_io_error(Display*, void* self) {
  // Returning (instead of exiting, Xlib's default) leaves the connection marked dead; Xlib's
  // functions then return at once and the facility reports the loss.
  static_cast<X11Display*>(self)->lost_.store(true);
}

void X11Display::check_alive() const {
  if (lost_.load()) throw InputError("connexion au serveur X « " + name_ + " » perdue");
}

}  // namespace quorix
