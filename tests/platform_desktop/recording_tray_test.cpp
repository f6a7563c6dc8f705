/*
 * Checks the recording tray through one icon's life, in order: start, entries run by label path,
 * two stops, destruction, and finally a start that is made to fail. The menu callback's actions
 * write to a shared list, which shows what really ran.
 */
#include "platform/test/desktop/recording_tray.h"

#include <gtest/gtest.h>

namespace quorix {
namespace {

using Kind = TrayMenuEntry::Kind;

TrayMenuEntry entry(std::string label, Kind kind, std::function<void()> action = {}) {
  TrayMenuEntry made;
  made.label = std::move(label);
  made.kind = kind;
  made.action = std::move(action);
  return made;
}

// The recording tray stands in for the real one in the controller's tests: it must refuse
// what a real menu could not do.
TEST(RecordingTray, RunsEntriesByLabelPathUntilStopped) {
  RecordingTrayFacility tray;
  std::vector<std::string> ran;
  TrayIconSettings icon_spec;
  icon_spec.identifier = "quorix";
  icon_spec.build_menu = [&ran] {
    TrayMenuEntry show = entry("Afficher QUORIX", Kind::Action, [&ran] { ran.push_back("show"); });
    show.is_default = true;
    TrayMenuEntry profiles = entry("Profil de commandes", Kind::Submenu);
    profiles.children.push_back(entry("Combat", Kind::Radio, [&ran] { ran.push_back("combat"); }));
    profiles.children.push_back(
        entry("Aucun profil", Kind::Disabled, [&ran] { ran.push_back("disabled"); }));
    return std::vector<TrayMenuEntry>{show, profiles};
  };
  std::unique_ptr<TrayIcon> icon = tray.start(icon_spec);
  ASSERT_TRUE(icon);
  EXPECT_EQ(tray.icon_spec()->identifier, "quorix");

  EXPECT_TRUE(tray.run({"Profil de commandes", "Combat"}));
  EXPECT_TRUE(tray.run_default());
  // Three refusals: a disabled entry, a submenu itself, and a child named without its parent.
  EXPECT_FALSE(tray.run({"Profil de commandes", "Aucun profil"}));
  EXPECT_FALSE(tray.run({"Profil de commandes"}));
  EXPECT_FALSE(tray.run({"Combat"}));
  // The disabled entry has an action of its own, so "disabled" would appear here if it had been
  // run.
  EXPECT_EQ(ran, (std::vector<std::string>{"combat", "show"}));

  icon->stop();
  icon->stop();
  EXPECT_TRUE(tray.stopped());
  // The second stop is counted too.
  EXPECT_EQ(tray.stop_calls(), 2);
  EXPECT_FALSE(tray.run_default());
  EXPECT_EQ(ran.size(), 2u);
  icon.reset();
  EXPECT_TRUE(tray.icon_destroyed());

  tray.fail_start(true);
  EXPECT_FALSE(tray.start(icon_spec));
  // The failed start is not counted.
  EXPECT_EQ(tray.starts(), 1);
}

}  // namespace
}  // namespace quorix
