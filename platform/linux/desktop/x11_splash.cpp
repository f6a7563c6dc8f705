/*
 * Opens an X connection of its own, creates a splash window and redraws it until the timeline is
 * finished. run_impl owns the X, cairo and pango objects and runs the loop; SplashTimeline decides
 * the text, the progress and the waits, SplashPainter turns them into pixels, and splash_layout
 * places the pieces. The owners are declared in the order display, window, surface, context,
 * painter, and C++ destroys them in reverse, so what needs the connection goes before it closes.
 * The observer sits behind a mutex, so it can be set from another thread.
 */
#include "platform/linux/desktop/x11_splash.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "platform/panel_palette.h"

namespace quorix {
namespace {

using SteadyClock = std::chrono::steady_clock;

// X coordinates and sizes are 16-bit on the wire.
constexpr int MAX_WINDOW_SIZE = 16384;
constexpr int MIN_COORDINATE = -32768;
constexpr int MAX_COORDINATE = 32767;

struct SplashDisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct SplashSurfaceCloser {
  void operator()(cairo_surface_t* surface) const {
    // The connection's cairo device goes with the surface: the connection closes next.
    cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface));
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    // The reference taken above keeps the device valid after the surface is gone. A surface
    // without a device gives null, and then there is nothing to finish.
    if (device != nullptr) {
      cairo_device_finish(device);
      cairo_device_destroy(device);
    }
  }
};
struct SplashContextCloser {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
// A pango layout is a GObject created with one reference, which this gives back.
struct LayoutCloser {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutCloser>;

// Destroys the window on every way out of run_impl, including the early return when cairo fails.
// It must be destroyed before the display closes, and copying is deleted because two guards would
// destroy the same window twice.
class WindowGuard {
 public:
  WindowGuard(Display* display, Window window) : display_(display), window_(window) {}
  ~WindowGuard() {
    XDestroyWindow(display_, window_);
    // Waits until the server has handled the destruction; False keeps the queued events.
    XSync(display_, False);
  }
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

void set_source(cairo_t* cr, unsigned rgb) {
  const SplashRgb parts = splash_colour(rgb);
  cairo_set_source_rgb(cr, parts.r, parts.g, parts.b);
}

void fill_rect(cairo_t* cr, const SplashRect& rect, unsigned rgb) {
  set_source(cr, rgb);
  cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
  cairo_fill(cr);
}

LayoutPtr make_layout(cairo_t* cr, const std::string& font, const std::string& text) {
  LayoutPtr layout(pango_cairo_create_layout(cr));
  PangoFontDescription* description = pango_font_description_from_string(font.c_str());
  pango_layout_set_font_description(layout.get(), description);
  // The layout keeps its own copy of the description, so this one can be freed at once.
  pango_font_description_free(description);
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  return layout;
}

std::pair<double, double> pixel_size(PangoLayout* layout) {
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  return {static_cast<double>(width), static_cast<double>(height)};
}

// Draws back to front: the spokes, then the node circles over their outer ends, then the hub over
// the point where they meet. The node points are relative to the box's top left corner.
void draw_nodes(cairo_t* cr, const SplashRect& box) {
  fill_rect(cr, box, PALETTE_PANEL);
  const double centre_x = box.x + SPLASH_NODES_SIZE / 2.0;
  const double centre_y = box.y + SPLASH_NODES_SIZE / 2.0;
  const auto nodes = splash_node_points();
  set_source(cr, PALETTE_ACCENT);
  cairo_set_line_width(cr, SPLASH_SPOKE_WIDTH);
  // The spokes are gathered into a single path and stroked together after the loop.
  for (const auto& [x, y] : nodes) {
    cairo_move_to(cr, centre_x, centre_y);
    cairo_line_to(cr, box.x + x, box.y + y);
  }
  cairo_stroke(cr);
  const auto circle = [cr](double x, double y, double radius, double width, unsigned fill) {
    // Without a fresh path, cairo_arc would draw a line from the previous current point to the
    // start of the circle.
    cairo_new_path(cr);
    cairo_arc(cr, x, y, radius, 0.0, 2.0 * std::numbers::pi);
    set_source(cr, fill);
    // Keeps the path after filling, so that the same circle can be outlined below.
    cairo_fill_preserve(cr);
    set_source(cr, PALETTE_ACCENT);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
  };
  for (const auto& [x, y] : nodes) {
    circle(box.x + x, box.y + y, SPLASH_NODE_RADIUS, SPLASH_SPOKE_WIDTH, PALETTE_PANEL);
  }
  circle(centre_x, centre_y, SPLASH_HUB_RADIUS, SPLASH_HUB_WIDTH, PALETTE_ACCENT_DIM);
}

// The pieces of one running splash window, drawn on demand.
class SplashPainter {
 public:
  SplashPainter(cairo_t* cr, int width, int height) : cr_(cr), width_(width), height_(height) {
    const std::string families = SPLASH_FONT_FAMILIES;
    glyph_ = make_layout(cr, families + " " + std::to_string(SPLASH_GLYPH_POINTS), SPLASH_GLYPH);
    title_ =
        make_layout(cr, families + " Bold " + std::to_string(SPLASH_TITLE_POINTS), SPLASH_TITLE);
    status_ = make_layout(cr, families + " " + std::to_string(SPLASH_STATUS_POINTS), "");
    // Pango measures in units of 1/PANGO_SCALE pixel, hence the factor: a wrap of 400 pixels would
    // be passed as 400 * 1024 = 409600.
    pango_layout_set_width(status_.get(), SPLASH_STATUS_WRAP * PANGO_SCALE);
    // Breaks between words where possible, and inside a word that is too long for the line.
    pango_layout_set_wrap(status_.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(status_.get(), PANGO_ALIGN_CENTER);
  }

  void set_text(const std::string& text) { pango_layout_set_text(status_.get(), text.c_str(), -1); }

  // Measures the texts, has splash_layout place the pieces, paints one frame and returns the
  // layout used, which run_impl passes to the observer. `progress` is a width in pixels, not a
  // fraction.
  SplashLayout draw(double progress) {
    SplashTextSizes sizes;
    std::tie(sizes.glyph_width, sizes.glyph_height) = pixel_size(glyph_.get());
    std::tie(sizes.title_width, sizes.title_height) = pixel_size(title_.get());
    // The centred lines are spread over the full wrap width, so that width is used for placing,
    // not the measured one. The height is measured for each frame because a new text may wrap to
    // another number of lines.
    sizes.status_width = SPLASH_STATUS_WRAP;
    sizes.status_height = pixel_size(status_.get()).second;
    const SplashLayout layout = splash_layout(width_, height_, sizes);

    // Drawn off-screen and then copied, so that the window never shows half a frame.
    cairo_push_group(cr_);
    fill_rect(cr_, {0, 0, static_cast<double>(width_), static_cast<double>(height_)}, PALETTE_BG);
    fill_rect(cr_, layout.card, PALETTE_ACCENT);
    fill_rect(cr_, layout.panel, PALETTE_PANEL);
    show_layout(glyph_.get(), layout.glyph, PALETTE_ACCENT);
    draw_nodes(cr_, layout.nodes);
    show_layout(title_.get(), layout.title, PALETTE_TEXT);
    show_layout(status_.get(), layout.status, PALETTE_MUTED);
    fill_rect(cr_, layout.track, PALETTE_TRACK);
    // Keeps the fill inside the track: with a track 300 pixels wide, a progress of 350 fills 300,
    // and a negative one draws no fill.
    const double fill = std::clamp(progress, 0.0, layout.track.width);
    if (fill > 0.0) {
      fill_rect(cr_, {layout.track.x, layout.track.y, fill, layout.track.height}, PALETTE_ACCENT);
    }
    cairo_pop_group_to_source(cr_);
    cairo_paint(cr_);
    // Makes cairo hand over its pending drawing to Xlib; the XFlush in run_impl then sends it to
    // the server.
    cairo_surface_flush(cairo_get_target(cr_));
    return layout;
  }

 private:
  void show_layout(PangoLayout* layout, const SplashRect& at, unsigned rgb) {
    set_source(cr_, rgb);
    cairo_move_to(cr_, at.x, at.y);
    pango_cairo_show_layout(cr_, layout);
    // Drops the current point set for the text, so that it doesn't leak into the next path.
    cairo_new_path(cr_);
  }

  // Borrowed: the context must outlive the painter.
  cairo_t* cr_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  LayoutPtr glyph_;
  LayoutPtr title_;
  LayoutPtr status_;
};

// Gives the pixel value the server uses to clear the window before the first frame is painted.
// Channels go from 0..1 to X's 16-bit range, so 1.0 becomes 65535 and 0.5 becomes 32768. If the
// colour can't be allocated, black is used.
unsigned long background_pixel(Display* display, int screen) {
  const SplashRgb rgb = splash_colour(PALETTE_BG);
  XColor colour{};
  colour.red = static_cast<unsigned short>(std::lround(rgb.r * 65535));
  colour.green = static_cast<unsigned short>(std::lround(rgb.g * 65535));
  colour.blue = static_cast<unsigned short>(std::lround(rgb.b * 65535));
  colour.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(display, DefaultColormap(display, screen), &colour)) return colour.pixel;
  return BlackPixel(display, screen);
}

// Must run before the window is mapped: window managers read the type, the decorations and the
// initial state when the window first appears, and a later change of _NET_WM_STATE would need a
// client message instead.
void set_window_properties(Display* display, Window window, int x, int y, int width, int height) {
  XStoreName(display, window, SPLASH_TITLE);
  // XStoreName sets the older WM_NAME; this property carries the same title marked as UTF-8, with
  // its length in bytes and no terminator.
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(SPLASH_TITLE),
                  static_cast<int>(std::char_traits<char>::length(SPLASH_TITLE)));
  XClassHint class_hint{};
  char name[] = "quorix-splash";
  char class_name[] = "Quorix";
  class_hint.res_name = name;
  class_hint.res_class = class_name;
  XSetClassHint(display, window, &class_hint);

  // A fixed size at a position the program chose.
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    // Equal minimum and maximum sizes are what tells the window manager that the window can't be
    // resized.
    hints->width = hints->min_width = hints->max_width = width;
    hints->height = hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }
  // No title bar and no border: decorations off through the Motif hints.
  const long motif_hints[5] = {2 /* decorations field present */, 0, 0 /* none */, 0, 0};
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif_hints), 5);
  const Atom splash_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_SPLASH", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&splash_type), 1);
  const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&above), 1);
}

}  // namespace

X11Splash::X11Splash(std::string display_name) : display_name_(std::move(display_name)) {}

// The observer is called with this mutex held, so it must not call set_frame_observer itself:
// std::mutex is not recursive.
void X11Splash::set_frame_observer(std::function<void(const SplashFrame&)> observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = std::move(observer);
}

bool X11Splash::run_impl(const Event& stop, const std::function<std::string()>& status_text,
                         const SplashPlacement& placement) {
  std::unique_ptr<Display, SplashDisplayCloser> display(
      XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str()));
  if (!display) return false;
  Display* dpy = display.get();
  const int screen = DefaultScreen(dpy);

  // X refuses a window of zero size, so 0 becomes 1, and 20000 becomes 16384. The origin is then
  // computed from the clamped size, so that position and window agree.
  const int width = std::clamp(placement.width, 1, MAX_WINDOW_SIZE);
  const int height = std::clamp(placement.height, 1, MAX_WINDOW_SIZE);
  SplashPlacement clamped = placement;
  clamped.width = width;
  clamped.height = height;
  auto [x, y] = splash_origin(clamped, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
  // An x of 40000 becomes 32767; cut to 16 bits it would turn into -25536.
  x = std::clamp(x, MIN_COORDINATE, MAX_COORDINATE);
  y = std::clamp(y, MIN_COORDINATE, MAX_COORDINATE);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = background_pixel(dpy, screen);
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  const Window window =
      XCreateWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attributes);
  WindowGuard window_guard(dpy, window);
  set_window_properties(dpy, window, x, y, width, height);
  // A request to close the splash is ignored: it goes away when start-up is done.
  Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  // Without this protocol a window manager may cut the whole connection when the user closes the
  // window. With it, a client message arrives, which the loop below reads and drops.
  XSetWMProtocols(dpy, window, &delete_window, 1);

  std::unique_ptr<cairo_surface_t, SplashSurfaceCloser> surface(
      cairo_xlib_surface_create(dpy, window, DefaultVisual(dpy, screen), width, height));
  std::unique_ptr<cairo_t, SplashContextCloser> cr(cairo_create(surface.get()));
  // cairo_create returns a context in an error state when the surface is bad, so this one check
  // covers both.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;

  std::optional<SplashPainter> painter;
  painter.emplace(cr.get(), width, height);
  SplashTimeline timeline(status_text);
  painter->set_text(timeline.text());

  XMapWindow(dpy, window);
  XFlush(dpy);

  timeline.start(SteadyClock::now());
  bool mapped = false;
  bool redraw = false;

  while (true) {
    // Empties the queue before drawing, so that a burst of events leads to one frame. An Expose
    // count of 0 marks the last of a series.
    while (XPending(dpy) > 0) {
      XEvent event{};
      XNextEvent(dpy, &event);
      if (event.type == Expose && event.xexpose.count == 0) redraw = true;
      if (event.type == MapNotify) mapped = redraw = true;
    }
    const auto current = SteadyClock::now();
    if (timeline.finished(current)) break;
    // `stop` is looked at once per pass and doesn't wake the poll below, so the timeline's wait
    // bounds how late it is noticed.
    const SplashTimeline::Change change = timeline.advance(current, stop.is_set());
    if (change.text) painter->set_text(timeline.text());
    redraw = redraw || change.redraw;
    // A redraw wanted before the window is mapped stays pending, since drawing on an unmapped
    // window would be lost.
    if (redraw && mapped) {
      redraw = false;
      SplashFrame frame{timeline.text(), timeline.progress(), painter->draw(timeline.progress())};
      XFlush(dpy);
      std::lock_guard lock(observer_mutex_);
      if (observer_) observer_(frame);
    }

    pollfd connection{ConnectionNumber(dpy), POLLIN, 0};
    // Sleeps until the server sends something or the timeline's next moment comes. The clock is
    // read again because drawing took time.
    poll(&connection, 1, timeline.wait_ms(SteadyClock::now()));
  }

  XUnmapWindow(dpy, window);
  // Releases the layouts while the cairo context they were made from still exists.
  painter.reset();
  return true;
}

}  // namespace quorix
