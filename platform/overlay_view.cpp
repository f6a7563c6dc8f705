/*
 * Turns one scripted call into a change of an OverlayViewState, and such a state into the strings
 * to draw. The state is written only after the call's shape, its name and its argument's type have
 * passed, so a refused script leaves it as it was. Nothing is kept here between calls; the caller
 * owns the state.
 */
#include "platform/overlay_view.h"

#include <cctype>

#include "platform/platform_texts.h"
#include "support/json.h"
#include "support/text.h"

namespace quorix {

namespace {

std::string_view trim_overlay_script(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  // Semicolons and whitespace go in any mix, so "f(true) ; " ends in ')' as the caller's check
  // needs.
  while (!text.empty() &&
         (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == ';'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

bool apply_overlay_push(std::string_view script, OverlayViewState& state) {
  script = trim_overlay_script(script);
  const std::size_t open = script.find('(');
  if (open == std::string_view::npos || script.empty() || script.back() != ')') return false;
  const std::string_view name = trim_overlay_script(script.substr(0, open));
  const std::string_view inside = script.substr(open + 1, script.size() - open - 2);
  // The added brackets let the JSON parser split the arguments: "true" gives one element, "1, 2"
  // gives two and nothing gives none, and the last two are refused. The final false makes a syntax
  // error a discarded value instead of an exception.
  const Json args = Json::parse("[" + std::string(inside) + "]", nullptr, false);
  if (args.is_discarded() || args.size() != 1) return false;
  const Json& value = args[0];

  bool* flag = nullptr;
  if (name == "overlaySetMic") flag = &state.mic;
  if (name == "overlaySetListening") flag = &state.listening;
  if (name == "overlaySetEditMode") flag = &state.edit_mode;
  if (flag) {
    if (!value.is_boolean()) return false;
    *flag = value.get<bool>();
    return true;
  }
  std::string* text = nullptr;
  if (name == "overlaySetPhrase") text = &state.phrase;
  if (name == "overlaySetAi") text = &state.ai;
  if (name == "overlaySetZone") text = &state.zone;
  if (name == "overlaySetLastCommand") text = &state.last_command;
  if (!text || !(value.is_string() || value.is_null())) return false;
  *text = value.is_string() ? value.get<std::string>() : std::string();
  return true;
}

OverlayTexts overlay_texts(const OverlayViewState& state) {
  const auto or_dash = [](const std::string& value) {
    return value.empty() ? std::string(OVERLAY_EMPTY_LINE_TEXT) : value;
  };
  OverlayTexts texts;
  texts.mic = state.mic ? OVERLAY_MIC_OPEN_TEXT : OVERLAY_MIC_CLOSED_TEXT;
  texts.listening = state.listening ? OVERLAY_LISTENING_TEXT : OVERLAY_NOT_LISTENING_TEXT;
  // Emptiness is tested before quoting, since a quoted empty phrase would no longer be empty and
  // would miss the dash.
  texts.phrase = or_dash(state.phrase.empty() ? std::string() : in_guillemets(state.phrase));
  texts.command = or_dash(state.last_command);
  texts.ai = or_dash(state.ai);
  texts.zone = or_dash(state.zone);
  return texts;
}

}  // namespace quorix
