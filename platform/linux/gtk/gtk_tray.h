#pragma once
// The tray icon on a Linux desktop: a StatusNotifier item (AppIndicator) when the session has
// a StatusNotifierWatcher with a host, otherwise an XEmbed status icon when the display has a
// system tray; with neither, no icon (start() gives null), since nothing could show it. Every GTK
// call runs on the GTK thread through the host's dispatcher; the menu's builder and its actions run
// on a small action thread of the icon's own, since they call the controller, which may in turn
// wait for the GTK thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace quorix {

struct GtkTrayState;
struct GtkTrayThreadYard;

class GtkTray final : public TrayFacility {
 public:
  // Runs a closure on the GTK thread (later, from any thread).
  using UiDispatcher = std::function<void(std::function<void()>)>;
  explicit GtkTray(UiDispatcher run_on_ui);
  ~GtkTray() override;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

 protected:
  std::unique_ptr<TrayIcon> start_impl(TrayIconSettings icon_spec) override;

 private:
  UiDispatcher run_on_ui_;
  std::shared_ptr<GtkTrayThreadYard> yard_;
};

class GtkTrayIcon final : public TrayIcon {
 public:
  enum class Backend { AppIndicator, StatusIcon };

  GtkTrayIcon(std::shared_ptr<GtkTrayState> state, std::weak_ptr<GtkTrayThreadYard> yard);
  ~GtkTrayIcon() override;
  GtkTrayIcon(const GtkTrayIcon&) = delete;
  GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

  Backend backend() const;
  // The image file given to the StatusNotifier item (empty for a status icon).
  std::filesystem::path icon_file() const;

  // What the GTK menu holds now, as its widgets say.
  struct MenuItemView {
    std::string label;
    TrayMenuEntry::Kind kind = TrayMenuEntry::Kind::Action;
    bool checked = false;
    bool sensitive = true;
    bool is_default = false;
    std::vector<MenuItemView> children;
  };
  // Test hooks; they give false / empty when the GTK thread does not answer within 5 s.
  // Lets queued work finish: actions, the menu builds they ask for, the GTK updates.
  bool settle_for_tests();
  // The menu once settled.
  std::vector<MenuItemView> menu_for_tests();
  // Activates the menu item reached by these labels, as a click does; its action is then
  // queued (settle_for_tests() waits for it).
  bool activate_for_tests(const std::vector<std::string>& label_path);
  // Activates the icon itself (a left click on a status icon; the secondary activation of an
  // AppIndicator), with its action queued likewise.
  bool activate_icon_for_tests();
  // Asks a status icon for its menu, as a right click does.
  bool popup_for_tests();
  // Whether the icon is shown (false once stopped).
  bool visible_for_tests();

 protected:
  void stop_impl() override;
  void refresh_menu_impl() override;

 private:
  std::shared_ptr<GtkTrayState> state_;
  std::weak_ptr<GtkTrayThreadYard> yard_;
};

}  // namespace quorix
