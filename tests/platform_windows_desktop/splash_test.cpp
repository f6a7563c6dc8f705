// The fallback start-up's splash window under Wine: a borderless topmost popup at the main
// window's place (or centred), following the status text, then "Prêt." with a full bar, and
// gone when run() returns.
#include "platform/windows/win32_splash.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/eventually.h"
#include "tests/platform_windows_desktop/wine_display.h"

namespace quorix {
namespace {

using test::eventually;

// Frames are recorded while run() works on its own thread and read from the test's thread, so each
// access takes the mutex.
class FrameLog {
 public:
  // The callback keeps a bare pointer to this log, so the log has to outlive the run() that
  // reports to it; the test joins the runner before the log goes out of scope.
  std::function<void(const Win32SplashFrame&)> observer() {
    return [this](const Win32SplashFrame& frame) {
      std::lock_guard lock(mutex_);
      frames_.push_back(frame);
    };
  }
  // A copy, so the caller can look through it without the lock while more frames arrive.
  std::vector<Win32SplashFrame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Searches the whole history, not just the last frame: a text replaced between two polls still
  // counts as shown.
  bool shown_text(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& frame : frames_)
      if (frame.text == text) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Win32SplashFrame> frames_;
};

// The status text shared by the test, which changes it, and the splash, which calls the reader
// from run().
class StatusText {
 public:
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::function<std::string()> reader() {
    return [this] {
      std::lock_guard lock(mutex_);
      return text_;
    };
  }

 private:
  std::mutex mutex_;
  std::string text_ = "Vérification des dépendances...";
};

// A placement and the top-left corner it should give. Without a saved position the corner is half
// the space left over: on a 1280-wide screen, (1280 - 800) / 2 = 240.
struct Placed {
  SplashPlacement placement;
  int want_x;
  int want_y;
};

TEST(Win32SplashTest, OpensBorderlessAndTopmostWhereTheMainWindowGoesFollowsTheStatusAndCloses) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  const int width = 800, height = 600;
  for (const Placed& c : {Placed{{width, height, 120, 70}, 120, 70},
                          Placed{{width, height, std::nullopt, std::nullopt},
                                 (screen->width - width) / 2,
                                 (screen->height - height) / 2}}) {
    SCOPED_TRACE(c.placement.x ? "saved position" : "centred");
    Win32Splash splash;
    FrameLog log;
    splash.set_frame_observer(log.observer());
    StatusText status;
    Event stop;
    bool ran = false;
    // run() returns only once the splash is over, hence the thread. The plain bool is read only
    // after join(), which orders the write before the read.
    std::thread runner([&] { ran = splash.run(stop, status.reader(), c.placement); });

    ASSERT_TRUE(eventually([&] { return !log.frames().empty(); }));
    const HWND window = log.frames().front().window;
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindowVisible(window));
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG ex_style = GetWindowLongW(window, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_SYSMENU));
    EXPECT_TRUE(ex_style & WS_EX_TOPMOST);
    EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);  // no taskbar button
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, c.want_x);
    EXPECT_EQ(rect.top, c.want_y);
    EXPECT_EQ(rect.right - rect.left, width);
    EXPECT_EQ(rect.bottom - rect.top, height);
    EXPECT_TRUE(log.shown_text("Vérification des dépendances..."));

    // Alt+F4 asks the window to close: the splash stays until start-up is done.
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    // Set after the close request is posted, so drawing this text shows the splash still following
    // the status.
    status.set("Vérification : Vosk (reconnaissance vocale)");
    EXPECT_TRUE(
        eventually([&] { return log.shown_text("Vérification : Vosk (reconnaissance vocale)"); }));
    EXPECT_TRUE(IsWindow(window));
    // The bar creeps on, short of the end.
    const double before_stop = log.frames().back().progress;
    EXPECT_GT(before_stop, 0.0);
    // Progress is a length along the track, not a fraction: it stays within the target here and
    // equals the full track width in the last frame.
    EXPECT_LE(before_stop, SPLASH_PROGRESS_TARGET);

    stop.set();
    runner.join();
    EXPECT_TRUE(ran);
    const Win32SplashFrame last = log.frames().back();
    EXPECT_EQ(last.text, "Prêt.");
    EXPECT_DOUBLE_EQ(last.progress, SPLASH_TRACK_WIDTH);
    // Checked without waiting, since the window must already be gone when run() returns.
    EXPECT_FALSE(IsWindow(window));
  }
}

}  // namespace
}  // namespace quorix
