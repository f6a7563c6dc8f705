#pragma once
// What the overlay shows, remembered so that a page that (re)loads gets everything at once:
// the microphone, listening, last phrase, assistant status, zone and last command.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace quorix::overlay {

class OverlayFeed {
 public:
  // Each stores the value and gives the script that shows it on the overlay page.
  std::string set_mic(bool active);
  std::string set_listening(bool active);
  std::string set_phrase(std::string_view text);
  std::string set_ai(std::string_view text);
  std::string set_zone(std::string_view text);
  std::string set_last_command(std::string_view text);

  // The replay, in order: mic (if known), listening (the current flag, always), phrase, ai,
  // zone, last command (each if known).
  std::vector<std::string> replay_scripts(bool listening) const;

  // The remembered mapping ("mic", "listening", "phrase", "ai", "zone", "lastCommand").
  Json last_state() const;

 private:
  std::string remember(const char* key, const char* callback, Json value);
  mutable std::mutex mutex_;
  Json state_ = Json::object();
};

}  // namespace quorix::overlay
