// The controller's overlay shown in the native layered window under Wine, through the host that
// routes the overlay's page to it: switched on, its load answered with the replay, a push drawn,
// dragged in move mode with the place saved, locked again at that place (click-through), and
// switched off.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "platform/overlay_routing_host.h"
#include "platform/test/recording_host.h"
#include "platform/windows/layered_overlay_window.h"
#include "support/json_file.h"
#include "tests/app/api_fixture.h"
#include "tests/common/eventually.h"
#include "tests/platform_windows_desktop/wine_display.h"

namespace quorix::test {
namespace {

class NativeOverlayTest : public ApiFixture {
 protected:
  NativeOverlayTest()
      : routing(panel_host, "overlay.html", [this](const WindowOptions& options, WindowEvents e) {
          std::shared_ptr<LayeredOverlayWindow> made =
              LayeredOverlayWindow::create(options, std::move(e));
          std::lock_guard lock(mutex);
          last = made;
          return made;
        }) {}

  std::shared_ptr<LayeredOverlayWindow> last_made() {
    std::lock_guard lock(mutex);
    return last.lock();
  }
  Json file() const { return read_json_file(dir / "overlay_config.json"); }

  RecordingHost panel_host;
  OverlayRoutingHost routing;
  std::mutex mutex;
  std::weak_ptr<LayeredOverlayWindow> last;
};

bool press_drag(HWND window, POINT from, POINT to) {
  RECT start{};
  if (!GetWindowRect(window, &start)) return false;
  if (!send_mouse(0, from) || !send_mouse(MOUSEEVENTF_LEFTDOWN, from)) return false;
  // Waits for the window to follow before the release, as a hand would.
  const bool followed = move_pointer_until(to, [&] {
    RECT now{};
    return GetWindowRect(window, &now) && now.left == start.left + to.x - from.x;
  });
  return send_mouse(MOUSEEVENTF_LEFTUP, to) && followed;
}

TEST_F(NativeOverlayTest, SwitchedOnDrawnDraggedSavedLockedAndSwitchedOff) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  make_api();
  api->set_host(&routing);
  api->overlay().set_zone("Lorville");
  api->overlay().set_enabled(true);
  std::shared_ptr<LayeredOverlayWindow> first = last_made();
  ASSERT_TRUE(first);
  EXPECT_TRUE(panel_host.windows().empty());  // the overlay is not the panel host's
  ASSERT_TRUE(eventually([&] { return api->overlay().get_state()["shown"] == true; }));
  // The replay reached the window: the zone, and move mode (no place saved yet).
  ASSERT_TRUE(eventually([&] {
    const std::optional<LayeredOverlayFrame> f = first->last_frame();
    return f && f->state.zone == "Lorville" && f->state.edit_mode;
  }));
  api->overlay().set_mic(true);
  EXPECT_TRUE(eventually([&] {
    const std::optional<LayeredOverlayFrame> f = first->last_frame();
    return f && f->state.mic &&
           f->pixels[static_cast<std::size_t>(f->mic_dot.y) * f->width + f->mic_dot.x] ==
               0xFF3DDC97u;
  }));

  HWND handle = first->handle();
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(handle, &rect));
  const POINT from{rect.left + 40, rect.top + 100};
  ASSERT_TRUE(press_drag(handle, from, POINT{from.x + 90, from.y + 60}));
  const int saved_x = rect.left + 90, saved_y = rect.top + 60;
  const Json saved{{"enabled", true}, {"x", saved_x}, {"y", saved_y}};
  EXPECT_TRUE(eventually([&] { return file() == saved; })) << file().dump();

  // Locked: a new window at the saved place, letting clicks through.
  EXPECT_EQ(api->overlay().set_edit_mode(false), false);
  std::shared_ptr<LayeredOverlayWindow> locked = last_made();
  ASSERT_TRUE(locked);
  ASSERT_NE(locked, first);
  EXPECT_FALSE(IsWindow(handle));
  HWND locked_handle = locked->handle();
  EXPECT_NE(GetWindowLongPtrW(locked_handle, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
  ASSERT_TRUE(GetWindowRect(locked_handle, &rect));
  EXPECT_EQ(rect.left, saved_x);
  EXPECT_EQ(rect.top, saved_y);
  EXPECT_TRUE(eventually([&] {
    const std::optional<LayeredOverlayFrame> f = locked->last_frame();
    return f && f->state.mic && f->state.zone == "Lorville" && !f->state.edit_mode;
  }));
  first.reset();
  locked.reset();

  api->overlay().set_enabled(false);
  EXPECT_FALSE(IsWindow(locked_handle));
  EXPECT_EQ(file(), (Json{{"enabled", false}, {"x", saved_x}, {"y", saved_y}}));
}

}  // namespace
}  // namespace quorix::test
