/*
 * Moves the assistant's settings between three forms: the stored mapping, the AiSettings fields,
 * and the page's arguments and state payload. Loading never fails: a value that cannot be used is
 * replaced by a default. The accept functions apply similar conversions but answer nothing
 * instead, which leaves the value in force untouched. Speech rate has two forms, a length scale in
 * the fields and the file, and its inverse, a speed, on the page.
 */
#include "assistant/ai_settings.h"

#include <algorithm>
#include <cmath>

#include "support/text.h"
#include "support/value_conv.h"

namespace quorix::assistant {
namespace {

// No conversion takes place: a stored 42 is not read as "42" but counts as absent.
std::optional<std::string> text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// Text or null (null reading as empty text), trimmed; anything else has no text form.
std::optional<std::string> trimmed_text_or_empty(const Json& arg) {
  // Null and a wrong type must stay distinct here: null gives empty text, which some setters
  // accept, while a number gives nothing, which is a refusal.
  if (arg.is_null()) return std::string();
  if (!arg.is_string()) return std::nullopt;
  return trim(arg.get_ref<const std::string&>());
}

std::optional<std::string> trimmed_non_empty(const Json& arg) {
  std::optional<std::string> text = trimmed_text_or_empty(arg);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Out-of-range numbers are moved to the nearest bound, not refused; only an argument without a
// real form gives nothing.
std::optional<double> clamped_real(const Json& arg, double lo, double hi) {
  std::optional<double> real = real_form(arg);
  if (!real) return std::nullopt;
  return clamp_real(*real, lo, hi);
}

}  // namespace

AiSettings ai_settings_from_config(const Json& config) {
  AiSettings s;
  if (!config.is_object()) return s;
  // A missing key reads as null, so the fields below need no separate test for it. The value is
  // returned as a copy.
  auto get = [&config](const char* key) -> Json {
    auto found = config.find(key);
    return found == config.end() ? Json() : *found;
  };

  // An empty stored name is kept, whereas an empty model falls back to the default below.
  if (std::optional<std::string> name = text_of(get("name"))) s.ai_name = *name;
  std::optional<std::string> model = text_of(get("model"));
  s.ai_model = model && !model->empty() ? *model : std::string(DEFAULT_OLLAMA_MODEL);
  s.confirm_commands_voice = truth_value(get("confirm_commands"));
  s.radio_effect = truth_value(get("radio_effect"));
  s.ai_custom_context = text_of(get("custom_context")).value_or("");
  s.user_name = text_of(get("user_name")).value_or("");

  std::optional<std::string> length = text_of(get("response_length"));
  s.ai_response_length =
      length && is_response_length(*length) ? *length : std::string(DEFAULT_RESPONSE_LENGTH);
  std::optional<std::string> voice = text_of(get("piper_voice"));
  // An id that is not in the voice list leaves the field unset, which means no voice.
  if (voice && find_piper_voice(*voice) != nullptr) s.piper_voice = *voice;

  // The loader has already clamped the scales; a mapping from elsewhere is clamped here too.
  s.piper_length_scale =
      clamped_real(get("piper_length_scale"), PIPER_LENGTH_SCALE_MIN, PIPER_LENGTH_SCALE_MAX)
          .value_or(DEFAULT_PIPER_LENGTH_SCALE);
  s.piper_noise_scale =
      clamped_real(get("piper_noise_scale"), PIPER_NOISE_SCALE_MIN, PIPER_NOISE_SCALE_MAX)
          .value_or(DEFAULT_PIPER_NOISE_SCALE);

  // The ceiling of 10 s belongs to the setter: a longer cooldown written by hand is kept. An
  // infinite one would silence its command for good and could not be saved, so it is refused.
  std::optional<double> cooldown = real_form(get("trigger_cooldown"));
  // With the floor of 0.5, a stored 0.1 becomes 0.5 and a stored 25 stays 25.
  s.trigger_cooldown = cooldown && std::isfinite(*cooldown)
                           ? std::max(*cooldown, TRIGGER_COOLDOWN_MIN_S)
                           : DEFAULT_TRIGGER_COOLDOWN;

  s.game_log_enabled = truth_value(get("game_log_enabled"));
  Json announce = get("game_log_announce_events");
  // This flag defaults to true, so an absent key must be told apart from a stored null; the lambda
  // returns null for both.
  s.game_log_announce = config.contains("game_log_announce_events") ? truth_value(announce) : true;
  s.game_log_player_handle = trim(text_of(get("game_log_player_handle")).value_or(""));
  // The lambda returns a temporary, and binding it to a const reference keeps it alive until the
  // function ends.
  const Json& log_path = get("game_log_path");
  s.game_log_path = log_path.is_string() ? trim(log_path.get<std::string>()) : std::string();
  return s;
}

Json ai_settings_to_config(const AiSettings& s) {
  // An unset voice is written as null, which loads again as no voice.
  Json config = Json{
      {"name", s.ai_name},
      {"confirm_commands", s.confirm_commands_voice},
      {"model", s.ai_model},
      {"trigger_cooldown", s.trigger_cooldown},
      {"custom_context", s.ai_custom_context},
      {"user_name", s.user_name},
      {"response_length", s.ai_response_length},
      {"piper_voice", s.piper_voice ? Json(*s.piper_voice) : Json()},
      {"piper_length_scale", s.piper_length_scale},
      {"piper_noise_scale", s.piper_noise_scale},
      {"radio_effect", s.radio_effect},
      {"game_log_enabled", s.game_log_enabled},
      {"game_log_announce_events", s.game_log_announce},
      {"game_log_player_handle", s.game_log_player_handle},
  };
  // Leaving the key out loses nothing, as a missing path loads as empty text.
  if (!s.game_log_path.empty()) config["game_log_path"] = s.game_log_path;
  return config;
}

double piper_speed_from_length_scale(double length_scale) {
  // A scale of 0.8 gives a speed of 1.25; the zero case avoids a division by zero.
  return length_scale == 0.0 ? 1.0 : 1.0 / length_scale;
}

// Text made only of blanks is empty once trimmed, so it is refused and the old name stays.
std::optional<std::string> accept_ai_name(const Json& arg) {
  return trimmed_non_empty(arg);
}

std::optional<std::string> accept_ai_model(const Json& arg) {
  return trimmed_non_empty(arg);
}

// Empty text is a value here, not a refusal: it is how the page clears the name.
std::optional<std::string> accept_user_name(const Json& arg) {
  return trimmed_text_or_empty(arg);
}

std::optional<std::string> accept_custom_context(const Json& arg) {
  return trimmed_text_or_empty(arg);
}

std::optional<std::string> accept_response_length(const Json& arg) {
  std::optional<std::string> text = trimmed_text_or_empty(arg);
  // The trimmed text is what gets tested and returned, so " short " is stored as "short".
  if (!text || !is_response_length(*text)) return std::nullopt;
  return text;
}

// With bounds of 0.5 and 10, an argument of 60 is stored as 10. The loader has no such ceiling.
std::optional<double> accept_trigger_cooldown(const Json& arg) {
  return clamped_real(arg, TRIGGER_COOLDOWN_MIN_S, TRIGGER_COOLDOWN_MAX_S);
}

// Two levels of optional: an outer nothing refuses the argument, while a choice whose voice_id is
// unset is accepted and removes the voice.
std::optional<PiperVoiceChoice> accept_piper_voice(const Json& arg) {
  std::optional<std::string> text = trimmed_text_or_empty(arg);
  if (!text) return std::nullopt;
  if (text->empty()) return PiperVoiceChoice{};
  if (find_piper_voice(*text) == nullptr) return std::nullopt;
  return PiperVoiceChoice{*text};
}

std::optional<PiperSpeed> accept_piper_speed(const Json& arg) {
  std::optional<double> speed = clamped_real(arg, PIPER_SPEED_MIN, PIPER_SPEED_MAX);
  if (!speed) return std::nullopt;
  // The clamp keeps the speed at 0.5 or more, so the division is defined: a speed of 4 becomes 2
  // with a scale of 0.5, and 0 becomes 0.5 with a scale of 2.
  return PiperSpeed{*speed, 1.0 / *speed};
}

std::optional<double> accept_piper_noise_scale(const Json& arg) {
  return clamped_real(arg, PIPER_NOISE_SCALE_MIN, PIPER_NOISE_SCALE_MAX);
}

// The page's piperLengthScale key carries the speed, not the stored scale, matching what
// accept_piper_speed takes. A history that is not an array is sent as an empty one, and the log
// path is sent even when empty, unlike in the saved mapping.
Json ai_state_payload(const Json& history, bool voice_output, const AiSettings& s) {
  return Json{
      {"history", history.is_array() ? history : Json::array()},
      {"voiceOutput", voice_output},
      {"name", s.ai_name},
      {"confirmCommands", s.confirm_commands_voice},
      {"model", s.ai_model},
      {"availableModels", available_models_json()},
      {"triggerCooldown", s.trigger_cooldown},
      {"customContext", s.ai_custom_context},
      {"userName", s.user_name},
      {"responseLength", s.ai_response_length},
      {"piperVoice", s.piper_voice ? Json(*s.piper_voice) : Json()},
      {"piperLengthScale", piper_speed_from_length_scale(s.piper_length_scale)},
      {"piperNoiseScale", s.piper_noise_scale},
      {"radioEffect", s.radio_effect},
      {"gameLogEnabled", s.game_log_enabled},
      {"gameLogAnnounce", s.game_log_announce},
      {"gameLogPlayerHandle", s.game_log_player_handle},
      {"gameLogPath", s.game_log_path},
  };
}

}  // namespace quorix::assistant
