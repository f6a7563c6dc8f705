// The panel channel on its own, without a controller: the window it pushes to comes and goes.
#include "app/panel_channel.h"

#include <gtest/gtest.h>

#include "platform/test/recording_window.h"

namespace quorix::test {
namespace {

TEST(PanelChannelTest, PushesReachOnlyTheWindowInForce) {
  PanelChannel channel;
  RecordingWindow first;
  RecordingWindow second;
  channel.push("avant()");  // no window yet
  channel.set_window(&first);
  channel.flash(0);
  channel.set_window(&second);
  channel.status("idle", "Prêt");
  channel.set_window(nullptr);  // the window is going: nothing may reach it any more
  channel.flash(1);
  EXPECT_EQ(first.scripts(), std::vector<std::string>{"flashCommand(0)"});
  EXPECT_EQ(second.scripts(), std::vector<std::string>{R"(setStatus("idle", "Pr\u00eat", null))"});
  EXPECT_EQ(channel.window(), nullptr);
}

}  // namespace
}  // namespace quorix::test
