/*
 * Turns the assistant's settings file into a complete, checked JSON object and back into text.
 * Loading lays the file's values over the defaults and then repairs the entries that have a fixed
 * form, so a damaged file still gives a usable configuration. Saving goes the other way, picking
 * the saved keys from whatever it is given and filling gaps from the same defaults. The free
 * functions take no lock; `AiConfigStore` wraps them with a mutex around each file access.
 */
#include "assistant/ai_config.h"

#include <cmath>
#include <string>

#include "support/json_file.h"
#include "support/text.h"
#include "support/value_conv.h"

namespace quorix::assistant {
namespace {

// The keys that a save writes, in their order.
constexpr std::array<std::string_view, 14> SAVED_KEYS = {
    "name",
    "confirm_commands",
    "model",
    "trigger_cooldown",
    "custom_context",
    "user_name",
    "response_length",
    "piper_voice",
    "piper_length_scale",
    "piper_noise_scale",
    "radio_effect",
    "game_log_enabled",
    "game_log_announce_events",
    "game_log_player_handle",
};

bool is_real_key(std::string_view key) {
  return key == "trigger_cooldown" || key == "piper_length_scale" || key == "piper_noise_scale";
}

// A scale from the file: its real form clamped, or the default when it has none (NaN has none;
// an infinity clamps like any other number).
double loaded_scale(const Json& value, double lo, double hi, double fallback) {
  std::optional<double> real = real_form(value);
  if (!real) return fallback;
  return clamp_real(*real, lo, hi);
}

}  // namespace

Json available_models_json() {
  Json list = Json::array();
  for (const ModelInfo& model : AVAILABLE_MODELS) {
    list.push_back(Json{{"id", std::string(model.id)},
                        {"label", std::string(model.label)},
                        {"description", std::string(model.description)}});
  }
  return list;
}

// The pointer leads into the constant table, so it stays valid for the whole run and is not to be
// freed.
const PiperVoice* find_piper_voice(std::string_view voice_id) {
  for (const PiperVoice& voice : PIPER_VOICES)
    if (voice.id == voice_id) return &voice;
  return nullptr;
}

std::string piper_voice_url_base(const PiperVoice& voice, std::string_view host) {
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  std::string url(host);
  url += voice.url_path;
  return url;
}

const std::string_view* find_response_length_instruction(std::string_view key) {
  for (const ResponseLengthInstruction& entry : RESPONSE_LENGTH_INSTRUCTIONS)
    if (entry.key == key) return &entry.instruction;
  return nullptr;
}

bool is_response_length(std::string_view key) {
  return find_response_length_instruction(key) != nullptr;
}

// These keys are also the list of what loading accepts: apart from `game_log_path`, a key missing
// here is dropped from the file's content.
Json ai_config_defaults() {
  return Json{
      {"name", std::string(DEFAULT_AI_NAME)},
      {"voice", nullptr},
      {"confirm_commands", false},
      {"model", std::string(DEFAULT_OLLAMA_MODEL)},
      {"trigger_cooldown", DEFAULT_TRIGGER_COOLDOWN},
      {"custom_context", ""},
      {"user_name", ""},
      {"response_length", std::string(DEFAULT_RESPONSE_LENGTH)},
      {"piper_voice", nullptr},
      {"piper_length_scale", DEFAULT_PIPER_LENGTH_SCALE},
      {"piper_noise_scale", DEFAULT_PIPER_NOISE_SCALE},
      {"radio_effect", DEFAULT_RADIO_EFFECT},
      {"game_log_enabled", false},
      {"game_log_announce_events", true},
      {"game_log_player_handle", ""},
  };
}

Json validate_ai_config(const Json& document) {
  Json config = ai_config_defaults();
  if (document.is_object()) {
    // Walks the defaults rather than the document, so unknown keys never enter the result. A value
    // of the wrong type, null included, does replace the default here; the steps below then
    // correct the reply length, the voice, the scales, the flags and the handle, and leave the
    // other keys as the file gave them.
    for (auto& [key, value] : config.items()) {
      auto found = document.find(key);
      if (found != document.end()) value = *found;
    }
  }

  // The type is tested before `get_ref`, which throws on a value that is not a string.
  const Json& length = config["response_length"];
  if (!length.is_string() || !is_response_length(length.get_ref<const std::string&>()))
    config["response_length"] = std::string(DEFAULT_RESPONSE_LENGTH);

  const Json& voice = config["piper_voice"];
  if (!voice.is_string() || find_piper_voice(voice.get_ref<const std::string&>()) == nullptr)
    config["piper_voice"] = nullptr;

  // For example, a length scale of 3 in the file becomes 2.0, while one without a real form
  // becomes 1.0.
  config["piper_length_scale"] = loaded_scale(config["piper_length_scale"], PIPER_LENGTH_SCALE_MIN,
                                              PIPER_LENGTH_SCALE_MAX, DEFAULT_PIPER_LENGTH_SCALE);
  config["piper_noise_scale"] = loaded_scale(config["piper_noise_scale"], PIPER_NOISE_SCALE_MIN,
                                             PIPER_NOISE_SCALE_MAX, DEFAULT_PIPER_NOISE_SCALE);

  for (const char* key : {"radio_effect", "game_log_enabled", "game_log_announce_events"})
    config[key] = truth_value(config[key]);

  // A handle is text; anything else (null included) leaves no handle.
  const Json& handle = config["game_log_player_handle"];
  // The trimmed text is a new string, complete before the assignment replaces the entry that
  // `handle` refers to.
  config["game_log_player_handle"] =
      handle.is_string() ? trim(handle.get_ref<const std::string&>()) : std::string();
  // The player's own place of Game.log, kept only when it is a text that says something.
  if (document.is_object()) {
    // Read from the document because the merge above copies only keys that have a default. A blank
    // path such as "  " leaves the key out of the result altogether.
    auto log_path = document.find("game_log_path");
    if (log_path != document.end() && log_path->is_string()) {
      std::string trimmed = trim(log_path->get_ref<const std::string&>());
      if (!trimmed.empty()) config["game_log_path"] = std::move(trimmed);
    }
  }
  return config;
}

Json load_ai_config(const std::filesystem::path& path) {
  std::optional<Json> document = try_read_json_file(path);
  // Without a readable document a null value is passed, which is not an object and so yields the
  // plain defaults.
  return validate_ai_config(document ? *document : Json());
}

std::string ai_config_file_text(const Json& config) {
  Json defaults = ai_config_defaults();
  Json out = Json::object();
  for (std::string_view key_view : SAVED_KEYS) {
    std::string key(key_view);
    Json value = defaults[key];
    if (config.is_object()) {
      auto found = config.find(key);
      // Values are taken without validation: apart from the reals handled below, what the caller
      // passes is what the file gets.
      if (found != config.end()) value = *found;
    }
    // The three reals stay reals in the file even when handed over as integers; a value that
    // cannot be written as a JSON number keeps the default rather than turning into null.
    if (is_real_key(key) && value.is_number()) {
      double real = value.get<double>();
      value = std::isfinite(real) ? Json(real) : defaults[key];
    }
    out[key] = std::move(value);
  }
  // Written only when the player chose a place, so that the usual file keeps its fourteen keys.
  if (config.is_object()) {
    auto log_path = config.find("game_log_path");
    if (log_path != config.end() && log_path->is_string() && !log_path->get<std::string>().empty())
      out["game_log_path"] = *log_path;
  }
  return dump_json(out);
}

// Takes no lock, so writers that may overlap on one file should share an `AiConfigStore` instead.
void save_ai_config(const std::filesystem::path& path, const Json& config, FileSync* sync) {
  write_file_atomic(path, ai_config_file_text(config), ".tmp", sync);
}

Json AiConfigStore::load() const {
  std::lock_guard lock(mutex_);
  return load_ai_config(path_);
}

// The text is built before locking, so the mutex is held only for the write. It covers this call
// alone: a load, a change and a save are not one step, and a save made in between by another
// thread is overwritten.
void AiConfigStore::save(const Json& config) {
  std::string text = ai_config_file_text(config);
  std::lock_guard lock(mutex_);
  write_file_atomic(path_, text, ".tmp", sync_);
}

// Bypasses `ai_config_file_text`, which would leave out `voice`; a chosen `game_log_path`
// disappears from the file, since the defaults have none.
void AiConfigStore::write_reset_form() {
  std::string text = dump_json(ai_config_reset_form());
  std::lock_guard lock(mutex_);
  write_file_atomic(path_, text, ".tmp", sync_);
}

}  // namespace quorix::assistant
