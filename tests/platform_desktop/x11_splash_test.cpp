// gtest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include "platform/linux/desktop/x11_splash.h"

#include <atomic>
#include <future>
#include <thread>

#include "tests/platform_desktop/desktop_session.h"

namespace quorix {
namespace {

using test::DesktopSession;
using test::eventually;

// Lets a unique_ptr own the connection; it does not call its deleter on null, so a failed
// XOpenDisplay needs no check here.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct SeenWindow {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// The viewable top-level windows named "QUORIX", seen from a connection of our own.
std::vector<SeenWindow> splash_windows(Display* display) {
  std::vector<SeenWindow> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    // A splash window that is created but not mapped yet does not count. Those that do are direct
    // children of the root, so their x and y are screen positions.
    if (attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (std::string(name) == "QUORIX") {
        found.push_back(
            {children[i], attributes.x, attributes.y, attributes.width, attributes.height});
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The 32-bit items of a window property ({} when absent).
std::vector<long> property(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  // Reads at most 64 items from the start of the property, whatever its type.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                         AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      // Xlib hands over 32-bit items as C longs, even where a long has 64 bits, hence the cast to
      // long and not to a 32-bit type.
      const long* values = reinterpret_cast<const long*>(data);
      items.assign(values, values + count);
    }
    XFree(data);
  }
  return items;
}

// The colour of one pixel as 0xRRGGBB, or ~0ul when it cannot be read. The mask keeps real colours
// within 24 bits, so the two cannot be confused.
unsigned long pixel_at(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return ~0ul;
  const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return value;
}

// A status line that the test changes while the splash polls it.
class StatusSource {
 public:
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_ = "D\u00e9marrage...";
};

// The frames in the order they were drawn. The splash adds them from the thread it runs on while
// the test reads, so frames() returns a copy taken under the lock.
class FrameLog {
 public:
  void add(const SplashFrame& frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(frame);
  }
  std::vector<SplashFrame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  bool saw_text(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const SplashFrame& frame : frames_) {
      if (frame.text == text) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SplashFrame> frames_;
};

class X11SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.reset(XOpenDisplay(DesktopSession::get().display().c_str()));
    ASSERT_TRUE(display_);
    // Set before run() is started on its own thread, so that the first frame is logged too.
    splash_.set_frame_observer([this](const SplashFrame& frame) { log_.add(frame); });
  }
  void TearDown() override {
    // Also ends a splash that a failed ASSERT left running. A test that has already called get()
    // leaves runner_ invalid, and there is nothing to wait for.
    stop_.set();
    if (runner_.valid()) runner_.wait();
  }

  // Runs the splash on a thread of its own, as run() returns only when the splash is over. The
  // placement is captured by copy because the thread outlives this call.
  void start(const SplashPlacement& placement) {
    runner_ = std::async(std::launch::async, [this, placement] {
      return splash_.run(
          stop_, [this] { return status_.get(); }, placement);
    });
  }
  std::vector<SeenWindow> windows() { return splash_windows(display_.get()); }

  std::unique_ptr<Display, DisplayCloser> display_;
  X11Splash splash_{DesktopSession::get().display()};
  StatusSource status_;
  FrameLog log_;
  Event stop_;
  // Declared last, so destroyed first: the destructor of a std::async future blocks until run()
  // has returned, while the members that run() uses still exist.
  std::future<bool> runner_;
};

TEST_F(X11SplashTest, WindowAtTheSavedPlaceWithTheCardDrawn) {
  start({500, 400, 20, 30});
  // Both are needed: the window can be up before a frame is logged, and frames().back() below
  // needs at least one.
  ASSERT_TRUE(eventually([&] { return windows().size() == 1 && !log_.frames().empty(); }));
  const SeenWindow window = windows()[0];
  EXPECT_EQ(window.x, 20);
  EXPECT_EQ(window.y, 30);
  EXPECT_EQ(window.width, 500);
  EXPECT_EQ(window.height, 400);

  // Undecorated and kept above other windows.
  const std::vector<long> motif = property(display_.get(), window.id, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  // Bit 2 of the first item says that the third one, the decorations, is to be heeded; 0 there
  // means none.
  EXPECT_TRUE(motif[0] & 2);
  EXPECT_EQ(motif[2], 0);
  const std::vector<long> state = property(display_.get(), window.id, "_NET_WM_STATE");
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(static_cast<Atom>(state[0]), XInternAtom(display_.get(), "_NET_WM_STATE_ABOVE", False));

  const SplashLayout layout = log_.frames().back().layout;
  EXPECT_DOUBLE_EQ(layout.card.x, 20);  // (500 - 460) / 2
  // (400 - 320) / 2, with the card 320 high.
  EXPECT_DOUBLE_EQ(layout.card.y, 40);
  Display* d = display_.get();
  // The frame is logged as it is drawn; the X server may show it a moment later.
  const int hub_x = static_cast<int>(layout.nodes.x + 30);
  // The drawing is 60 wide and high, so 30 is its middle.
  const int hub_y = static_cast<int>(layout.nodes.y + 30);
  ASSERT_TRUE(eventually([&] {
    return pixel_at(d, window.id, 21, 41) == 0x2dd4fful &&
           pixel_at(d, window.id, hub_x, hub_y) == 0x0d3a45ul;
  }));
  // Left of and above the card, which starts at (20, 40): the window's background.
  EXPECT_EQ(pixel_at(d, window.id, 3, 3), 0x0a0e14ul);
  EXPECT_EQ(pixel_at(d, window.id, 21, 41), 0x2dd4fful);  // the border
  // The panel starts 2 px inside the card, at (22, 42); this point is 4 px further in, clear of
  // the border.
  EXPECT_EQ(pixel_at(d, window.id, 26, 46), 0x121822ul);  // the panel
  // The track's far end is not reached while running.
  const int track_end_x = static_cast<int>(layout.track.x + layout.track.width - 2);
  // The middle of a track 6 px high. The point is 338 px along it and the bar stops at 312.8 while
  // running, so it keeps the empty track's colour until the end.
  const int track_y = static_cast<int>(layout.track.y + 3);
  EXPECT_EQ(pixel_at(d, window.id, track_end_x, track_y), 0x1a2230ul);
  // The hub of the drawing is filled with its own colour.
  EXPECT_EQ(pixel_at(d, window.id, static_cast<int>(layout.nodes.x + 30),
                     static_cast<int>(layout.nodes.y + 30)),
            0x0d3a45ul);

  stop_.set();
  ASSERT_TRUE(eventually([&] {
    const auto frames = log_.frames();
    return !frames.empty() && frames.back().progress == 340.0;
  }));
  // "Prêt." with a full bar is on screen for a moment before the window closes; the drawing
  // may reach the X server a little after the frame is logged.
  unsigned long end_pixel = ~0ul;
  // The result is ignored on purpose: the window may close before the full bar is seen. An
  // unreadable pixel ends the wait, and the colour is then not checked.
  eventually([&] {
    end_pixel = pixel_at(d, window.id, track_end_x, track_y);
    return end_pixel == 0x2dd4fful || end_pixel == ~0ul;
  });
  if (end_pixel != ~0ul) {
    EXPECT_EQ(end_pixel, 0x2dd4fful);
  }
  ASSERT_EQ(runner_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(runner_.get());
  EXPECT_TRUE(windows().empty());
}

TEST_F(X11SplashTest, CentredWithoutASavedPosition) {
  // An x without a y: half a position counts as none, so 25 is not used.
  start({600, 440, 25, std::nullopt});
  ASSERT_TRUE(eventually([&] { return windows().size() == 1; }));
  const SeenWindow window = windows()[0];
  EXPECT_EQ(window.x, 20);  // (640 - 600) / 2
  // (480 - 440) / 2
  EXPECT_EQ(window.y, 20);
  EXPECT_EQ(window.width, 600);
  EXPECT_EQ(window.height, 440);
}

TEST_F(X11SplashTest, StatusChangesAreShownThenReadyAndClosed) {
  start({500, 400, 0, 0});
  // Waits for each line to be drawn before setting the next; a line replaced between two polls
  // would never be shown.
  ASSERT_TRUE(eventually([&] { return log_.saw_text("D\u00e9marrage..."); }));
  status_.set("V\u00e9rification : Vosk (reconnaissance vocale)");
  ASSERT_TRUE(eventually(
      [&] { return log_.saw_text("V\u00e9rification : Vosk (reconnaissance vocale)"); }));
  // A long line is wrapped within the card rather than cut.
  status_.set(std::string(30, 'x') + " " + std::string(200, 'y'));
  ASSERT_TRUE(eventually([&] { return log_.frames().back().text.size() > 200; }));
  const SplashLayout wrapped = log_.frames().back().layout;
  EXPECT_GT(wrapped.status.height, 30);
  EXPECT_LT(wrapped.track.y + wrapped.track.height, wrapped.panel.y + wrapped.panel.height);

  stop_.set();
  ASSERT_EQ(runner_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(runner_.get());
  EXPECT_TRUE(windows().empty());

  const std::vector<SplashFrame> frames = log_.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().text, "Pr\u00eat.");
  EXPECT_EQ(frames.back().progress, 340.0);
  double last = 0.0;
  // Leaves out the last frame, whose full bar of 340 lies beyond the 312.8 where the running bar
  // stops.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    EXPECT_GE(frames[i].progress, last);
    EXPECT_LE(frames[i].progress, 312.8);
    last = frames[i].progress;
  }
}

TEST_F(X11SplashTest, FailingStatusSourceKeepsTheLastLine) {
  std::atomic<bool> fail{false};
  // Calls run() directly, as start() would use status_, which never throws.
  runner_ = std::async(std::launch::async, [this, &fail] {
    return splash_.run(
        stop_,
        [&fail]() -> std::string {
          if (fail) throw std::runtime_error("record gone");
          return "Chargement de l'application...";
        },
        SplashPlacement{500, 400, 0, 0});
  });
  ASSERT_TRUE(eventually([&] { return log_.saw_text("Chargement de l'application..."); }));
  fail = true;
  const std::size_t seen = log_.frames().size();
  // Waits for frames drawn after the source has begun to throw; otherwise the line checked below
  // could come from before the failure.
  ASSERT_TRUE(eventually([&] { return log_.frames().size() > seen + 3; }));
  EXPECT_EQ(log_.frames().back().text, "Chargement de l'application...");
  stop_.set();
  ASSERT_EQ(runner_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(runner_.get());
}

// `stop` is never set, so run() can return only because the display cannot be opened.
TEST(X11SplashNoDisplay, ReturnsFalseAtOnce) {
  X11Splash splash(":987");
  Event stop;
  EXPECT_FALSE(splash.run(
      stop, [] { return std::string("x"); }, SplashPlacement{}));
}

}  // namespace
}  // namespace quorix
