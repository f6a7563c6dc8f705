#pragma once
// The tray icon: its menu (show the window, switch the command profile, quit), its image, and
// its start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "support/json.h"

namespace quorix {

inline constexpr const char* TRAY_ICON_IDENTIFIER = "quorix";
inline constexpr const char* TRAY_ICON_TITLE = "QUORIX";
inline constexpr const char* TRAY_ICON_FILE = "icon.ico";

// The menu's entries.
inline constexpr const char* TRAY_SHOW_TEXT = "Afficher QUORIX";
inline constexpr const char* TRAY_PROFILES_TEXT = "Profil de commandes";
inline constexpr const char* TRAY_QUIT_TEXT = "Quitter";
inline constexpr const char* TRAY_NO_PROFILE_TEXT = "Aucun profil";
// A profile whose name another one shares (letter case aside) shows its number of commands.
inline std::string tray_profile_with_count_text(std::string_view name, std::int64_t count) {
  return std::string(name) + " (" + std::to_string(count) + " cmd)";
}

// The profile list as ProfileService::entries() gives it (each entry's id, name, count) and the
// active id.
struct ProfileListing {
  Json profiles = Json::array();
  std::optional<std::string> active_id;
};

struct TrayMenuActions {
  std::function<void()> show_window;
  std::function<void(const std::string& profile_id)> switch_profile;
  std::function<void()> quit;
};

// "Afficher QUORIX" (the default entry), the "Profil de commandes" submenu, "Quitter". A
// listing that is not a list of profiles gives the "Aucun profil" entry.
std::vector<TrayMenuEntry> build_tray_menu(const ProfileListing& listing,
                                           const TrayMenuActions& actions);

// The drawn icon: a cyan hexagon outline with a dot, on a transparent 64 by 64 square.
IconDrawing tray_icon_drawing();

// base_dir/icon.ico when it opens, else the drawn icon.
RgbaImage _build_tray_icon_image(const std::filesystem::path& base_dir, ImageLayer& images);

struct SystemTraySetup {
  TrayFacility* facility = nullptr;
  ImageLayer* images = nullptr;
  std::filesystem::path base_dir;
  // Called on the tray's thread each time the menu is built; may throw (no profile entry).
  std::function<ProfileListing()> profiles;
  // ProfileService::switch_to: a mapping with ok, and on success name.
  std::function<Json(const std::string& profile_id)> switch_profile;
  // The controller's command list after a switch.
  std::function<Json()> current_commands;
  // Runs a script in the control-panel page (the controller's push channel).
  std::function<void(const std::string& script)> run_in_page;
  // "Afficher QUORIX": show the main window, then restore it.
  std::function<void()> show_window;
  // Start-up's quit action, run after the icon has been stopped.
  std::function<void()> on_quit;
};

// The running icon, or null when the tray or the image facility is missing (or fails).
// Destroying the icon takes it out of the notification area.
std::unique_ptr<TrayIcon> _start_system_tray(SystemTraySetup setup);

// What choosing a profile in the tray does: switch, then tell the page (also when the profile
// was already the active one). A refused switch shows nothing. Never throws.
void switch_profile_from_tray(const SystemTraySetup& setup, const std::string& profile_id);

}  // namespace quorix
