/*
 * Builds the tray menu from a profile listing, chooses the icon's picture and starts the icon with
 * its callbacks. The callbacks share one copy of the setup and a slot holding the icon's pointer,
 * which is filled once the facility has returned the icon. Choosing a profile runs the switch,
 * tells the page, then refreshes the menu; each build of the menu asks for a new listing, so the
 * radio marks follow the active profile.
 */
#include "app/tray_menu.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "support/page_script.h"
#include "support/text.h"
#include "support/value_conv.h"

namespace quorix {

namespace {

constexpr RgbaColour ICON_CYAN{45, 212, 255, 255};

// An empty function is skipped, so a menu entry can be built from an action that was left unset.
void run_quietly(const std::function<void()>& fn) {
  try {
    if (fn) fn();
  } catch (...) {
    // Menu actions run on the tray's thread, where a failure has nobody to go to.
  }
}

struct ProfileItem {
  std::string id;
  std::string name;
  std::int64_t count = 0;
};

// The well-formed entries of the listing; nothing when it is not a list.
std::optional<std::vector<ProfileItem>> profile_items(const Json& profiles) {
  if (!profiles.is_array()) return std::nullopt;
  std::vector<ProfileItem> items;
  for (const auto& p : profiles) {
    // The id is what a switch is asked with, so an entry without a text id is dropped while the
    // rest of the list is kept.
    if (!p.is_object() || !p.contains("id") || !p["id"].is_string()) continue;
    ProfileItem item;
    item.id = p["id"].get<std::string>();
    item.name =
        p.contains("name") && p["name"].is_string() ? p["name"].get<std::string>() : item.id;
    // A count that has no whole-number form becomes 0; it only matters for the label of a shared
    // name.
    if (p.contains("count")) item.count = integer_form(p["count"]).value_or(0);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<TrayMenuEntry> profile_entries(const ProfileListing& listing,
                                           const TrayMenuActions& actions) {
  auto items = profile_items(listing.profiles);
  if (!items || items->empty()) {
    TrayMenuEntry none;
    none.label = TRAY_NO_PROFILE_TEXT;
    none.kind = TrayMenuEntry::Kind::Disabled;
    return {none};
  }
  std::unordered_map<std::string, int> same_name;
  // Names are counted before any label is made, because the first of two equal names must already
  // know about the second. "Combat" with 12 commands and "combat" with 5 become "Combat (12 cmd)"
  // and "combat (5 cmd)"; a name held once stays bare.
  for (const auto& item : *items) ++same_name[to_lower(std::string_view(item.name))];
  std::vector<TrayMenuEntry> entries;
  for (const auto& item : *items) {
    TrayMenuEntry entry;
    entry.kind = TrayMenuEntry::Kind::Radio;
    entry.label = same_name[to_lower(std::string_view(item.name))] > 1
                      ? tray_profile_with_count_text(item.name, item.count)
                      : item.name;
    // Without an active id no entry is checked.
    entry.checked = listing.active_id && *listing.active_id == item.id;
    auto switch_profile = actions.switch_profile;
    // The action holds its own copies of the function and the id, since it runs after the listing
    // and the local items are gone.
    entry.action = [switch_profile, id = item.id] {
      run_quietly([&] {
        if (switch_profile) switch_profile(id);
      });
    };
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::vector<TrayMenuEntry> build_tray_menu(const ProfileListing& listing,
                                           const TrayMenuActions& actions) {
  TrayMenuEntry show;
  show.label = TRAY_SHOW_TEXT;
  show.is_default = true;
  show.action = [fn = actions.show_window] { run_quietly(fn); };

  TrayMenuEntry profiles;
  profiles.label = TRAY_PROFILES_TEXT;
  profiles.kind = TrayMenuEntry::Kind::Submenu;
  profiles.children = profile_entries(listing, actions);

  TrayMenuEntry quit;
  quit.label = TRAY_QUIT_TEXT;
  quit.action = [fn = actions.quit] { run_quietly(fn); };
  return {std::move(show), std::move(profiles), std::move(quit)};
}

IconDrawing tray_icon_drawing() {
  IconDrawing drawing;
  drawing.size = 64;
  const double centre = drawing.size / 2.0;
  const double radius = 0.42 * drawing.size;
  for (int i = 0; i < 6; ++i) {
    // Starting at -90 degrees puts the first corner straight above the centre when y grows
    // downwards: with radius 26.88 it lies at (32, 5.12). The others follow every 60 degrees.
    double angle = (-90.0 + 60.0 * i) * std::numbers::pi / 180.0;
    drawing.outline.emplace_back(centre + radius * std::cos(angle),
                                 centre + radius * std::sin(angle));
  }
  drawing.outline_width = 4.0;
  drawing.outline_colour = ICON_CYAN;
  drawing.dot_centre = {centre, centre};
  drawing.dot_radius = 0.08 * drawing.size;
  drawing.dot_colour = ICON_CYAN;
  return drawing;
}

RgbaImage _build_tray_icon_image(const std::filesystem::path& base_dir, ImageLayer& images) {
  std::error_code ec;
  auto file = base_dir / TRAY_ICON_FILE;
  // The `error_code` form turns a file system error into "no such file", which leads to the drawn
  // icon instead of an exception.
  if (std::filesystem::is_regular_file(file, ec)) {
    // The buffer must hold exactly four bytes per pixel, for example 4096 for 32 by 32; an image
    // that breaks this is passed over for the drawn one. The cast comes first so that the product
    // is computed in `size_t`.
    if (auto image = images.load(file);
        image && image->width > 0 && image->height > 0 &&
        image->rgba.size() == static_cast<std::size_t>(image->width) * image->height * 4)
      return *image;
  }
  return images.draw(tray_icon_drawing());
}

void switch_profile_from_tray(const SystemTraySetup& setup, const std::string& profile_id) {
  try {
    if (!setup.switch_profile) return;
    Json result = setup.switch_profile(profile_id);
    if (!result.is_object() || !result.contains("ok") || !truth_value(result["ok"])) return;
    Json name = result.contains("name") ? result["name"] : Json(nullptr);
    // The controller's own list is preferred; the one in the switch result serves only when no
    // such callback is set, and an empty list is the last resort.
    Json commands = setup.current_commands        ? setup.current_commands()
                    : result.contains("commands") ? result["commands"]
                                                  : Json::array();
    if (setup.run_in_page)
      setup.run_in_page(page_call("profileSwitchedExternally", {name, profile_id, commands}));
  } catch (...) {
    // A failed push leaves the page as it was; the next refresh shows the new profile.
  }
}

std::unique_ptr<TrayIcon> _start_system_tray(SystemTraySetup setup) {
  if (!setup.facility || !setup.images) return nullptr;
  // The quit entry stops the icon it belongs to, which exists only once start() has returned.
  auto icon_slot = std::make_shared<std::atomic<TrayIcon*>>(nullptr);
  // The callbacks run after this function has returned, so they share ownership of a copy of the
  // setup instead of referring to the parameter.
  auto shared_setup = std::make_shared<const SystemTraySetup>(setup);

  TrayMenuActions actions;
  actions.show_window = shared_setup->show_window;
  actions.switch_profile = [shared_setup, icon_slot](const std::string& id) {
    switch_profile_from_tray(*shared_setup, id);
    // The slot is null until `start` has returned, hence the test. The refresh also follows a
    // refused switch, because `switch_profile_from_tray` swallows failures.
    if (TrayIcon* icon = icon_slot->load()) icon->refresh_menu();
  };
  actions.quit = [shared_setup, icon_slot] {
    if (TrayIcon* icon = icon_slot->load()) icon->stop();
    run_quietly(shared_setup->on_quit);
  };

  TrayIconSettings request;
  request.identifier = TRAY_ICON_IDENTIFIER;
  request.title = TRAY_ICON_TITLE;
  request.image = _build_tray_icon_image(setup.base_dir, *setup.images);
  request.build_menu = [shared_setup, actions] {
    ProfileListing listing;
    try {
      if (shared_setup->profiles) listing = shared_setup->profiles();
    } catch (...) {
      // A null listing is not an array, so the submenu shows its single disabled entry while the
      // show and quit entries stay usable.
      listing = ProfileListing{Json(nullptr), std::nullopt};
    }
    return build_tray_menu(listing, actions);
  };
  auto icon = setup.facility->start(std::move(request));
  icon_slot->store(icon.get());
  return icon;
}

}  // namespace quorix
