// The tray's menu as a native menu, and the notification-area icon under Wine: registered with
// the shell, the icon's clicks running the default entry and opening the menu, and taken away
// when stopped, from another thread or from one of its own actions.
#include "platform/windows/notify_icon_tray.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/tray_menu.h"
#include "platform/windows/basics/wide_text.h"
#include "tests/common/eventually.h"
#include "tests/platform_windows_desktop/wine_display.h"

namespace quorix {
namespace {

using test::eventually;

struct NativeItem {
  std::string label;
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  std::vector<NativeItem> children;
};

std::vector<NativeItem> read_menu(HMENU menu) {
  std::vector<NativeItem> items;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, i, TRUE, &info)) continue;
    NativeItem item{windows::to_utf8(text), info.fType, info.fState, info.wID, {}};
    if (info.hSubMenu != nullptr) item.children = read_menu(info.hSubMenu);
    items.push_back(std::move(item));
  }
  return items;
}

ProfileListing three_profiles() {
  ProfileListing listing;
  listing.profiles = Json::parse(R"([
    {"id": "combat-1", "name": "Combat", "count": 12},
    {"id": "combat-2", "name": "combat", "count": 30},
    {"id": "exploration", "name": "Exploration", "count": 4}])");
  listing.active_id = "combat-2";
  return listing;
}

TEST(NativeTrayMenuTest, HoldsThePanelMenuWithItsDefaultRadioMarksAndSubmenu) {
  std::vector<std::string> switched;
  int shown = 0, quits = 0;
  TrayMenuActions actions{[&] { ++shown; }, [&](const std::string& id) { switched.push_back(id); },
                          [&] { ++quits; }};
  NativeTrayMenu native = build_native_tray_menu(build_tray_menu(three_profiles(), actions));
  ASSERT_NE(native.menu, nullptr);
  const std::vector<NativeItem> items = read_menu(native.menu);
  ASSERT_EQ(items.size(), 3u);

  EXPECT_EQ(items[0].label, "Afficher QUORIX");
  EXPECT_TRUE(items[0].state & MFS_DEFAULT);
  EXPECT_EQ(native.default_id, items[0].id);

  EXPECT_EQ(items[1].label, "Profil de commandes");
  ASSERT_EQ(items[1].children.size(), 3u);
  const struct {
    const char* label;
    bool checked;
  } profiles[] = {{"Combat (12 cmd)", false}, {"combat (30 cmd)", true}, {"Exploration", false}};
  for (std::size_t i = 0; i < 3; ++i) {
    const NativeItem& entry = items[1].children[i];
    EXPECT_EQ(entry.label, profiles[i].label);
    EXPECT_TRUE(entry.type & MFT_RADIOCHECK) << entry.label;
    EXPECT_EQ((entry.state & MFS_CHECKED) != 0, profiles[i].checked) << entry.label;
    EXPECT_FALSE(entry.state & MFS_DISABLED) << entry.label;
  }
  EXPECT_EQ(items[2].label, "Quitter");
  EXPECT_FALSE(items[2].state & MFS_DEFAULT);

  // Each command id runs its own entry's action.
  ASSERT_EQ(native.actions.size(), 5u);
  native.actions[items[1].children[2].id - 1]();
  native.actions[items[0].id - 1]();
  native.actions[items[2].id - 1]();
  EXPECT_EQ(switched, std::vector<std::string>{"exploration"});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(quits, 1);
}

TEST(NativeTrayMenuTest, AnUnreadableProfileListGivesOneGreyedEntryWithNoCommand) {
  for (const Json& profiles : {Json::array(), Json("pas une liste")}) {
    NativeTrayMenu native =
        build_native_tray_menu(build_tray_menu(ProfileListing{profiles, std::nullopt}, {}));
    const std::vector<NativeItem> items = read_menu(native.menu);
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(items[1].children.size(), 1u);
    EXPECT_EQ(items[1].children[0].label, "Aucun profil");
    EXPECT_TRUE(items[1].children[0].state & MFS_DISABLED);
    EXPECT_EQ(items[1].children[0].id, 0u);
    EXPECT_EQ(native.actions.size(), 2u);  // show and quit only
  }
}

// Whether the shell knows the icon: a change of its tooltip succeeds only for an icon it holds.
bool shell_knows(HWND window, unsigned id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = id;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"QUORIX");
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TrayIconSettings settings_with(std::function<std::vector<TrayMenuEntry>()> build_menu) {
  TrayIconSettings settings;
  settings.identifier = TRAY_ICON_IDENTIFIER;
  settings.title = TRAY_ICON_TITLE;
  RgbaImage image;
  image.width = image.height = 16;
  image.rgba.assign(16 * 16 * 4, 200);
  settings.image = image;
  settings.build_menu = std::move(build_menu);
  return settings;
}

void click(HWND window, unsigned id, UINT mouse_message) {
  ASSERT_TRUE(PostMessageW(window, NotifyIconTrayIcon::CALLBACK_MESSAGE, id, mouse_message));
}

TEST(NotifyIconTrayTest, RegistersTheIconRunsTheDefaultEntryOnAClickAndTakesItAwayAtStop) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  std::atomic<int> shown{0}, builds{0};
  std::atomic<DWORD> action_thread{0};
  NotifyIconTray tray;
  auto started = tray.start(settings_with([&] {
    ++builds;
    TrayMenuActions actions;
    actions.show_window = [&] {
      action_thread = GetCurrentThreadId();
      ++shown;
    };
    return build_tray_menu(three_profiles(), actions);
  }));
  ASSERT_NE(started, nullptr) << "Shell_NotifyIconW refused the icon";
  auto* icon = dynamic_cast<NotifyIconTrayIcon*>(started.get());
  ASSERT_NE(icon, nullptr);
  const HWND window = icon->window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(shell_knows(window, icon->icon_id()));
  // The icon's window is hidden: only the notification area shows anything.
  EXPECT_FALSE(IsWindowVisible(window));

  click(window, icon->icon_id(), WM_LBUTTONUP);
  ASSERT_TRUE(eventually([&] { return shown.load() == 1; }));
  EXPECT_NE(action_thread.load(), GetCurrentThreadId());
  EXPECT_GE(builds.load(), 1);  // the menu is built when it is needed, with the profiles then

  started->stop();
  EXPECT_FALSE(shell_knows(window, icon->icon_id()));
  EXPECT_FALSE(IsWindow(window));
  started->stop();  // idempotent
  started.reset();  // joins the icon's thread
  EXPECT_EQ(shown.load(), 1);
}

TEST(NotifyIconTrayTest, ComesBackWhenExplorerAnnouncesANewTaskbar) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  NotifyIconTray tray;
  auto started = tray.start(settings_with([] { return build_tray_menu({}, {}); }));
  ASSERT_NE(started, nullptr);
  auto* icon = dynamic_cast<NotifyIconTrayIcon*>(started.get());
  const HWND window = icon->window();
  // What a restarted Explorer is like: it no longer holds the icon, then tells every top-level
  // window that its taskbar is there.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = icon->icon_id();
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(shell_knows(window, icon->icon_id()));
  ASSERT_TRUE(PostMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
  EXPECT_TRUE(eventually([&] { return shell_knows(window, icon->icon_id()); }));
  started->stop();
  EXPECT_FALSE(shell_knows(window, icon->icon_id()));
}

// The popup menu shown by this program: the first window of the menus' class found may be
// another's, or one that is hidden.
HWND open_popup_menu() {
  HWND found = nullptr;
  eventually([&] {
    for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
         menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(menu, &owner);
      if (owner == GetCurrentProcessId() && IsWindowVisible(menu)) {
        found = menu;
        return true;
      }
    }
    return false;
  });
  return found;
}

TEST(NotifyIconTrayTest, RightClickShowsTheMenuAndItsQuitEntryStopsItsOwnIcon) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  std::atomic<int> quits{0};
  std::atomic<TrayIcon*> own{nullptr};
  NotifyIconTray tray;
  auto started = tray.start(settings_with([&] {
    TrayMenuActions actions;
    // As start-up's quit does: the icon goes first, from its own thread, then the program.
    actions.quit = [&] {
      if (TrayIcon* icon = own.load()) icon->stop();
      ++quits;
    };
    return build_tray_menu(three_profiles(), actions);
  }));
  ASSERT_NE(started, nullptr);
  own = started.get();
  auto* icon = dynamic_cast<NotifyIconTrayIcon*>(started.get());
  const HWND window = icon->window();

  click(window, icon->icon_id(), WM_RBUTTONUP);
  const HWND popup = open_popup_menu();
  ASSERT_NE(popup, nullptr) << "no popup menu shown";
  const HMENU shown = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  ASSERT_NE(shown, nullptr);
  const std::vector<NativeItem> items = read_menu(shown);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label, "Afficher QUORIX");
  EXPECT_EQ(items[1].label, "Profil de commandes");
  EXPECT_EQ(items[2].label, "Quitter");

  // The keyboard chooses in an open menu: up from nothing selects the last entry.
  PostMessageW(popup, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(eventually([&] { return quits.load() == 1; }));
  EXPECT_TRUE(eventually([&] { return !IsWindow(window); }));
  EXPECT_FALSE(shell_knows(window, icon->icon_id()));
  started.reset();
  EXPECT_EQ(quits.load(), 1);
}

}  // namespace
}  // namespace quorix
