/*
 * Keeps the latest value of each overlay field in one JSON object and turns values into page
 * script calls. The setters all go through remember(), which stores the value and hands the script
 * text back; running it is left to the caller. replay_scripts() rebuilds the same calls from that
 * state for a page that has just loaded.
 */
#include "overlay/overlay_feed.h"

#include "support/page_script.h"

namespace quorix::overlay {
namespace {

// Ties a key of the state to the page function showing it, so setters and replay share one
// spelling.
struct Slot {
  const char* key;
  const char* callback;
};
constexpr Slot MIC{"mic", "overlaySetMic"};
constexpr Slot LISTENING{"listening", "overlaySetListening"};
constexpr Slot PHRASE{"phrase", "overlaySetPhrase"};
constexpr Slot AI{"ai", "overlaySetAi"};
constexpr Slot ZONE{"zone", "overlaySetZone"};
constexpr Slot LAST_COMMAND{"lastCommand", "overlaySetLastCommand"};

}  // namespace

std::string OverlayFeed::remember(const char* key, const char* callback, Json value) {
  // Built before `value` is moved away, and outside the lock.
  std::string script = page_call(callback, {value});
  std::lock_guard lock(mutex_);
  state_[key] = std::move(value);
  return script;
}

std::string OverlayFeed::set_mic(bool active) {
  return remember(MIC.key, MIC.callback, active);
}
std::string OverlayFeed::set_listening(bool active) {
  return remember(LISTENING.key, LISTENING.callback, active);
}
std::string OverlayFeed::set_phrase(std::string_view text) {
  return remember(PHRASE.key, PHRASE.callback, std::string(text));
}
std::string OverlayFeed::set_ai(std::string_view text) {
  return remember(AI.key, AI.callback, std::string(text));
}
std::string OverlayFeed::set_zone(std::string_view text) {
  return remember(ZONE.key, ZONE.callback, std::string(text));
}
std::string OverlayFeed::set_last_command(std::string_view text) {
  return remember(LAST_COMMAND.key, LAST_COMMAND.callback, std::string(text));
}

std::vector<std::string> OverlayFeed::replay_scripts(bool listening) const {
  // Works on a copy, so the mutex is free while scripts are built.
  Json state = last_state();
  std::vector<std::string> scripts;
  auto known = [&](const Slot& slot) {
    if (state.contains(slot.key)) scripts.push_back(page_call(slot.callback, {state[slot.key]}));
  };
  known(MIC);
  // The argument replaces the remembered flag: after set_listening(true), replay_scripts(false)
  // still sends false.
  scripts.push_back(page_call(LISTENING.callback, {listening}));
  known(PHRASE);
  known(AI);
  known(ZONE);
  known(LAST_COMMAND);
  return scripts;
}

Json OverlayFeed::last_state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace quorix::overlay
