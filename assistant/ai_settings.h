#pragma once
// The assistant's settings as the controller holds them, and the rules of the page's setters.
//
// Each `accept_*` function applies one setter's conversion and bounds to the page's argument:
// nothing means the value is refused (the setter then changes nothing, saves nothing and answers
// the value in force); a value is what the setter stores and saves.
#include <optional>
#include <string>

#include "assistant/ai_config.h"
#include "support/json.h"

namespace quorix::assistant {

struct AiSettings {
  std::string ai_name = std::string(DEFAULT_AI_NAME);
  std::string ai_model = std::string(DEFAULT_OLLAMA_MODEL);
  bool confirm_commands_voice = false;
  double trigger_cooldown = DEFAULT_TRIGGER_COOLDOWN;
  std::string ai_custom_context;
  std::string user_name;
  std::string ai_response_length = std::string(DEFAULT_RESPONSE_LENGTH);
  std::optional<std::string> piper_voice;
  double piper_length_scale = DEFAULT_PIPER_LENGTH_SCALE;
  double piper_noise_scale = DEFAULT_PIPER_NOISE_SCALE;
  bool radio_effect = DEFAULT_RADIO_EFFECT;
  bool game_log_enabled = false;
  bool game_log_announce = true;
  std::string game_log_player_handle;
  // Where the player says Game.log is; empty: looked for in the usual places.
  std::string game_log_path;
};

// The fields taken from a loaded mapping (load_ai_config) at start-up: the name as stored, an
// empty or missing model giving the default model, flags as truth values, texts as stored (null
// giving empty text), the cooldown with a floor of 0.5 s and no ceiling (3.0 when it is not a
// finite number), reply length and voice validated again. A stored value of the wrong type
// (a number as the name, say) gives that field's default.
AiSettings ai_settings_from_config(const Json& config);

// The fourteen saved keys, in the file's order, from the fields; and `game_log_path` after them
// when the player gave one.
Json ai_settings_to_config(const AiSettings& settings);

// The speed factor that the page shows for a stored length scale: 1 / scale, 1.0 for 0.
double piper_speed_from_length_scale(double length_scale);

// ai_set_name, ai_set_model: text, trimmed, not empty.
std::optional<std::string> accept_ai_name(const Json& arg);
std::optional<std::string> accept_ai_model(const Json& arg);
// ai_set_user_name, ai_set_custom_context: text (or null), trimmed; empty is accepted.
std::optional<std::string> accept_user_name(const Json& arg);
std::optional<std::string> accept_custom_context(const Json& arg);
// ai_set_response_length: text that, trimmed, is "short", "normal" or "long".
std::optional<std::string> accept_response_length(const Json& arg);
// ai_set_trigger_cooldown: the real form clamped to 0.5 to 10.0.
std::optional<double> accept_trigger_cooldown(const Json& arg);
// ai_set_piper_voice: the voice to store, or no voice for empty text and null (both accepted).
// An unknown id is refused.
struct PiperVoiceChoice {
  std::optional<std::string> voice_id;  // nothing: no voice
};
std::optional<PiperVoiceChoice> accept_piper_voice(const Json& arg);

struct PiperSpeed {
  double speed = 1.0;         // what the setter answers
  double length_scale = 1.0;  // what it stores: 1 / speed
};
// ai_set_piper_length_scale: the speed's real form clamped to 0.5 to 2.0.
std::optional<PiperSpeed> accept_piper_speed(const Json& arg);
// ai_set_piper_noise_scale: the real form clamped to 0.0 to 1.5.
std::optional<double> accept_piper_noise_scale(const Json& arg);

// The payload of ai_get_state, keys in the page's order.
Json ai_state_payload(const Json& history, bool voice_output, const AiSettings& settings);

}  // namespace quorix::assistant
