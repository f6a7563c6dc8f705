// Checks of what the player types in the panel, before anything is stored: key strings against
// the names the input facility knows, phrases against those of the other commands.
#include <stdexcept>

#include "app/api.h"
#include "app/api_texts.h"
#include "settings/command_editing.h"
#include "support/text.h"
#include "voice/key_names.h"
#include "voice/trigger_conflicts.h"

namespace quorix {
namespace {

std::optional<voice::KeyUse> key_use(const Json& use) {
  const std::string text = settings::argument_text(use);
  if (text.empty() || text == "command") return voice::KeyUse::Command;
  if (text == "hotkey") return voice::KeyUse::ListenHotkey;
  if (text == "profile_hotkey") return voice::KeyUse::ProfileHotkey;
  return std::nullopt;
}

std::string phrase_of(const Json& item) {
  auto it = item.find("phrase");
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json Api::check_keys(const Json& text, const Json& use) {
  const std::string typed = settings::argument_text(text);
  const auto kind = key_use(use);
  // No page of ours sends another use: the call is rejected.
  if (!kind) throw std::invalid_argument(UNKNOWN_KEY_USE_TEXT);
  // A joystick button is chosen by its capture, never typed: nothing to check.
  if (*kind == voice::KeyUse::ListenHotkey && trim(typed).starts_with("joy:")) {
    return Json{{"ok", true},
                {"keys", trim(typed)},
                {"unknown", Json::array()},
                {"notes", Json::array()},
                {"message", nullptr}};
  }
  const voice::KeyStringCheck check = voice::check_key_string(typed, *kind);
  Json unknown = Json::array();
  for (const auto& u : check.unknown) unknown.push_back({{"name", u.name}, {"nearest", u.nearest}});
  const std::string message = voice::key_check_message(check);
  return Json{{"ok", check.ok()},
              {"keys", check.keys},
              {"unknown", std::move(unknown)},
              {"notes", check.notes},
              {"message", message.empty() ? Json(nullptr) : Json(message)}};
}

Json Api::key_names() {
  return Json{{"command", voice::known_key_names(voice::KeyUse::Command)},
              {"hotkey", voice::known_key_names(voice::KeyUse::ListenHotkey)}};
}

Json Api::check_phrase(const Json& text, const Json& index, const Json& synonym_index) {
  const std::string typed = trim(settings::argument_text(text));
  auto snapshot = commands_snapshot();
  const Json& items = snapshot->items;
  const std::optional<std::size_t> self =
      index.is_null() ? std::nullopt : settings::resolve_index(index, items.size());
  const bool as_synonym = !synonym_index.is_null();
  // A new command goes at the end of the list.
  const std::size_t position = self.value_or(items.size());
  Json conflicts = Json::array();
  std::string message;
  for (std::size_t other : voice::commands_sharing_text(items, typed, as_synonym, self)) {
    const bool earlier = other < position;
    const std::string phrase = phrase_of(items[other]);
    conflicts.push_back({{"index", other}, {"phrase", phrase}, {"earlier", earlier}});
    if (!message.empty()) continue;
    message = shared_phrase_text(typed, phrase, other + 1, earlier);
  }
  return Json{{"text", typed},
              {"empty", typed.empty()},
              {"conflicts", std::move(conflicts)},
              {"message", message.empty() ? Json(nullptr) : Json(message)}};
}

Json Api::command_conflicts() {
  Json out = Json::array();
  for (const auto& c : voice::shadowed_triggers(commands_snapshot()->items))
    out.push_back({{"index", c.index}, {"by", c.by}, {"trigger", c.trigger}});
  return out;
}

}  // namespace quorix
