#pragma once
// The tray icon on Windows: Shell_NotifyIconW for a hidden window of the icon's own, served by a
// thread of its own with its message loop. A left click on the icon runs the menu's default
// entry; a right click builds the menu (on that thread, from the settings' menu builder) and shows
// it with TrackPopupMenuEx; the chosen entry's action runs on that thread too. When Explorer starts
// again (its "TaskbarCreated" broadcast), the icon is added again.
//
// Threads: start() waits for the icon's thread to add the icon; stop() may be called from any
// thread, the icon's own included (the quit entry stops its own icon); the destructor joins the
// thread unless it runs on it.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace quorix {

// A native popup menu made from the entries, with the actions by command id (ids from 1).
struct NativeTrayMenu {
  HMENU menu = nullptr;                        // owned: destroyed with this object
  std::vector<std::function<void()>> actions;  // actions[id - 1]; empty for entries without one
  unsigned default_id = 0;                     // 0: no default entry

  NativeTrayMenu() = default;
  NativeTrayMenu(const NativeTrayMenu&) = delete;
  NativeTrayMenu& operator=(const NativeTrayMenu&) = delete;
  NativeTrayMenu(NativeTrayMenu&& other) noexcept;
  NativeTrayMenu& operator=(NativeTrayMenu&& other) noexcept;
  ~NativeTrayMenu();
};

// Action entries are plain items, radio entries carry a radio check mark when checked, a
// submenu is a popup of its children, a disabled entry is greyed out and has no command; the
// default entry is shown in bold.
NativeTrayMenu build_native_tray_menu(const std::vector<TrayMenuEntry>& entries);

struct NotifyIconState;

class NotifyIconTrayIcon final : public TrayIcon {
 public:
  explicit NotifyIconTrayIcon(std::shared_ptr<NotifyIconState> state);
  ~NotifyIconTrayIcon() override;
  NotifyIconTrayIcon(const NotifyIconTrayIcon&) = delete;
  NotifyIconTrayIcon& operator=(const NotifyIconTrayIcon&) = delete;

  // The window and the icon's id that Shell_NotifyIconW knows the icon by (tests send it the
  // clicks the notification area would send, and ask the shell about the icon).
  HWND window() const;
  unsigned icon_id() const;
  // The message that the notification area sends for the icon's clicks.
  static constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;

 protected:
  void stop_impl() override;
  void refresh_menu_impl() override;

 private:
  std::shared_ptr<NotifyIconState> state_;
};

class NotifyIconTray final : public TrayFacility {
 protected:
  // Null when the icon cannot be added (no notification area: closing the main window must
  // then end the program rather than hide it out of reach).
  std::unique_ptr<TrayIcon> start_impl(TrayIconSettings icon_spec) override;
};

}  // namespace quorix
