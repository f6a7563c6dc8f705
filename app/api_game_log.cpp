/*
 * Connects the game log watcher to the panel, the overlay and the voice. The setters change the
 * assistant's settings and save them; a new handle or path also restarts a watcher that is
 * running. Events come back through _on_game_event, which turns them into journal lines and, if
 * announcing is on, into speech. browse_game_log ends in set_game_log_path, so a picked path and a
 * typed one are treated alike.
 */
#include <optional>
#include <string>

#include "app/api.h"
#include "app/game_log_texts.h"
#include "game_log_watcher/game_event_text.h"
#include "game_log_watcher/place_names.h"
#include "support/page_script.h"
#include "support/path_text.h"
#include "support/text.h"
#include "support/value_conv.h"

namespace quorix {
namespace {

// A missing key and a value that is not a string, null included, both give nullopt, so an odd
// field in an event does not throw here.
std::optional<std::string> optional_text(const Json& event, const char* key) {
  auto it = event.find(key);
  if (it == event.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The journal line without its leading symbol: everything after the first blank.
std::string spoken_part(const std::string& line) {
  // For example "* Route set" gives "Route set"; a line with no blank gives an empty text, not the
  // symbol.
  std::size_t space = line.find(' ');
  return space == std::string::npos ? std::string() : line.substr(space + 1);
}

}  // namespace

bool Api::game_log_watcher_set() const {
  return game_log_->running();
}

Json Api::stop_game_log_watcher() {
  if (game_log_->stop()) _log(GAME_LOG_STOPPED_TEXT, "info");
  return nullptr;
}

Json Api::set_game_log_enabled(const Json& enabled) {
  bool on = truth_value(enabled);
  assistant_->change_settings([&](assistant::AiSettings& s) {
    s.game_log_enabled = on;
    // change_settings hands back what the lambda returns, as the nickname branch below uses; here
    // the 0 is only a filler.
    return 0;
  });
  if (on)
    game_log_->start();
  else
    stop_game_log_watcher();
  assistant_->save_settings();
  return Json{{"ok", true}, {"enabled", on}};
}

Json Api::set_game_log_announce(const Json& enabled) {
  bool on = truth_value(enabled);
  assistant_->change_settings([&](assistant::AiSettings& s) {
    s.game_log_announce = on;
    return 0;
  });
  assistant_->save_settings();
  return on;
}

Json Api::set_game_log_player_handle(const Json& handle) {
  // Anything but a string counts as an empty handle, which is also the state that lets a
  // nickname_detected event fill it in.
  std::string trimmed = handle.is_string() ? trim(handle.get<std::string>()) : "";
  assistant_->change_settings([&](assistant::AiSettings& s) {
    s.game_log_player_handle = trimmed;
    return 0;
  });
  assistant_->save_settings();
  // Only a running watcher is restarted, after the new handle is stored; changing the handle never
  // switches a stopped watcher on.
  if (game_log_watcher_set()) {
    stop_game_log_watcher();
    game_log_->start();
  }
  return trimmed;
}

Json Api::set_game_log_path(const Json& path) {
  std::string chosen = path.is_string() ? trim(path.get<std::string>()) : "";
  // With an error code, a path that cannot be examined answers false to the two file tests below,
  // where the other overloads would throw.
  std::error_code ec;
  // A folder that holds the log (the game's LIVE folder, say) stands for the log itself. The
  // text is UTF-8 on every system: a folder named with accents is the same folder on Windows.
  if (!chosen.empty() && std::filesystem::is_directory(path_from_utf8(chosen), ec))
    chosen = path_to_utf8(path_from_utf8(chosen) / std::string(GAME_LOG_FILE_NAME));
  assistant_->change_settings([&](assistant::AiSettings& s) {
    s.game_log_path = chosen;
    return 0;
  });
  assistant_->save_settings();
  // The path is already stored at this point, whether the file exists or not. A missing file
  // changes only the journal line and the "exists" field; "ok" stays true.
  const bool exists =
      !chosen.empty() && std::filesystem::is_regular_file(path_from_utf8(chosen), ec);
  if (chosen.empty())
    _log(GAME_LOG_SEARCHED_TEXT, "info");
  else if (exists)
    _log(game_log_chosen_text(chosen), "success");
  else
    _log(game_log_not_found_yet_text(chosen), "error");
  if (game_log_watcher_set()) {
    stop_game_log_watcher();
    game_log_->start();
  }
  return Json{{"ok", true}, {"path", chosen}, {"exists", exists}};
}

Json Api::browse_game_log() {
  // Before the window there is nothing to open the dialog over: nothing chosen.
  WebViewWindow* window = panel_.window();
  if (!window) return nullptr;
  WebViewHost* host = _host.load();
  DialogRequest request;
  // A browser cannot give the path of a file it uploads: there the player types the folder.
  const bool native = host && host->has_native_windows();
  // In the Folder case the answer is a directory, which set_game_log_path completes with the log's
  // file name.
  request.kind = native ? DialogKind::Open : DialogKind::Folder;
  if (native) request.file_types = {GAME_LOG_FILE_TYPE, ANY_FILE_TYPE};
  const std::string current = assistant_->game_log_switches().log_path;
  if (!current.empty()) request.directory = path_to_utf8(path_from_utf8(current).parent_path());
  const std::optional<std::string> chosen =
      PanelChannel::first_choice(window->file_dialog(request));
  // Nothing chosen leaves the stored path and the watcher as they are.
  if (!chosen) return nullptr;
  return set_game_log_path(*chosen);
}

void Api::_on_game_event(const Json& event) {
  // A missing type becomes an empty string, which matches no branch, so the event is dropped
  // silently like one of an unknown type.
  std::string type = optional_text(event, "type").value_or("");
  auto label_of = [&](const char* destination_key) {
    return _resolve_destination_label(optional_text(event, destination_key),
                                      optional_text(event, "obstruction_label"))
        .value_or("");
  };
  // The announce switch is read again for each line, so a change applies from the next event on.
  // The journal gets the whole line, the voice only the part after the symbol.
  auto announce = [&](const std::string& line) {
    _log(line, "info");
    if (assistant_->game_log_switches().announce) speech_->say(spoken_part(line));
  };

  if (type == "route_set") {
    std::string label = label_of("destination");
    announce(route_set_text(label));
  } else if (type == "jump_start") {
    std::string label = label_of("destination");
    announce(jump_start_text(label));
  } else if (type == "zone_change") {
    std::string label = label_of("zone");
    // An unresolved zone keeps the overlay's last known one, while the arrival is still announced
    // with an empty label.
    if (!label.empty()) overlay_.set_zone(label);
    announce(arrival_text(label));
  } else if (type == "hud_notification") {
    std::string text = _clean_hud_notification_text(optional_text(event, "text"));
    if (!text.empty()) announce(hud_notification_text(text));
  } else if (type == "nickname_detected") {
    std::string nickname = optional_text(event, "nickname").value_or("");
    // The test for an empty handle and the write share one change_settings call, so a handle
    // already set is kept. Only a handle really taken is saved and shown on the page.
    bool taken = assistant_->change_settings([&](assistant::AiSettings& s) {
      if (!s.game_log_player_handle.empty()) return false;
      s.game_log_player_handle = nickname;
      return true;
    });
    if (!taken) return;
    assistant_->save_settings();
    _push(page_call("gameLogHandleAutoDetected", {nickname}));
  } else if (type == "watcher_started") {
    _log(optional_text(event, "message").value_or(""), "info");
  } else if (type == "watcher_error") {
    _log(optional_text(event, "message").value_or(""), "error");
  }
}

std::string Api::_game_state_block() const {
  return game_log_->state_block();
}

}  // namespace quorix
