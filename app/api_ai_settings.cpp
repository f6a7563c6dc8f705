/*
 * Answers the page's calls that read and change the assistant's settings. A persisted setter hands
 * the raw Json to an accept function or to truth_value, then change_and_save alters the guarded
 * settings and writes the whole configuration in one locked step. A value the accept function
 * refuses changes nothing, and the setter answers with the value in force, so the page can put its
 * field back. The voice output switch and the conversation history live outside these settings and
 * are not saved here.
 */
#include "app/api.h"
#include "support/value_conv.h"

namespace quorix {

using assistant::AiSettings;

std::string Api::ai_name() const {
  return _ai_settings.with([](const AiSettings& s) { return s.ai_name; });
}

// Writes while holding the settings lock, like change_and_save, so the two cannot interleave and
// leave an older state in the file.
void Api::_persist_ai_config() {
  _ai_settings.with([this](const AiSettings& s) {
    _ai_config_store.save(assistant::ai_settings_to_config(s));
    return 0;
  });
}

namespace {

// Applies `change` and saves, under the settings lock, so the file follows the last change.
// A save that fails reaches the caller; the new value stays in force.
template <class Store, class F>
void change_and_save(Guarded<AiSettings>& settings, Store& store, F&& change) {
  // The lock stays held during the file write, so other users of the settings wait until the save
  // ends.
  settings.with([&](AiSettings& s) {
    change(s);
    store.save(assistant::ai_settings_to_config(s));
    return 0;
  });
}

}  // namespace

Json Api::ai_get_state() {
  // The three parts are read one after another, not under one lock, so a change made in between
  // may show in one part and not in another.
  return assistant::ai_state_payload(_ai_history.snapshot(), ai_voice_output.load(),
                                     _ai_settings.get());
}

Json Api::ai_set_name(const Json& name) {
  if (auto v = assistant::accept_ai_name(name))
    change_and_save(_ai_settings, _ai_config_store, [&](AiSettings& s) { s.ai_name = *v; });
  return ai_name();
}

Json Api::ai_set_model(const Json& model_id) {
  if (auto v = assistant::accept_ai_model(model_id))
    change_and_save(_ai_settings, _ai_config_store, [&](AiSettings& s) { s.ai_model = *v; });
  return _ai_settings.get().ai_model;
}

Json Api::ai_set_user_name(const Json& name) {
  if (auto v = assistant::accept_user_name(name))
    change_and_save(_ai_settings, _ai_config_store, [&](AiSettings& s) { s.user_name = *v; });
  return _ai_settings.get().user_name;
}

Json Api::ai_set_custom_context(const Json& text) {
  if (auto v = assistant::accept_custom_context(text))
    change_and_save(_ai_settings, _ai_config_store,
                    [&](AiSettings& s) { s.ai_custom_context = *v; });
  return _ai_settings.get().ai_custom_context;
}

Json Api::ai_set_response_length(const Json& value) {
  if (auto v = assistant::accept_response_length(value))
    change_and_save(_ai_settings, _ai_config_store,
                    [&](AiSettings& s) { s.ai_response_length = *v; });
  return _ai_settings.get().ai_response_length;
}

Json Api::ai_set_trigger_cooldown(const Json& seconds) {
  if (auto v = assistant::accept_trigger_cooldown(seconds))
    change_and_save(_ai_settings, _ai_config_store,
                    [&](AiSettings& s) { s.trigger_cooldown = *v; });
  return _ai_settings.get().trigger_cooldown;
}

Json Api::ai_toggle_confirm_commands(const Json& enabled) {
  // There is no refusal here: truth_value reduces the argument to a bool, and the file is written
  // even when the setting does not change.
  bool v = truth_value(enabled);
  change_and_save(_ai_settings, _ai_config_store,
                  [&](AiSettings& s) { s.confirm_commands_voice = v; });
  return v;
}

Json Api::ai_set_piper_voice(const Json& voice_id) {
  if (auto v = assistant::accept_piper_voice(voice_id))
    change_and_save(_ai_settings, _ai_config_store,
                    [&](AiSettings& s) { s.piper_voice = v->voice_id; });
  // The voice is optional, and an unset one reaches the page as null rather than as an empty
  // string.
  auto voice = _ai_settings.get().piper_voice;
  return voice ? Json(*voice) : Json(nullptr);
}

Json Api::ai_set_piper_length_scale(const Json& value) {
  // The page works with a speed while the settings hold a length scale. An accepted value carries
  // both: the scale is stored and the speed is answered. After a refusal the speed is worked out
  // from the stored scale.
  if (auto v = assistant::accept_piper_speed(value)) {
    change_and_save(_ai_settings, _ai_config_store,
                    [&](AiSettings& s) { s.piper_length_scale = v->length_scale; });
    return v->speed;
  }
  return assistant::piper_speed_from_length_scale(_ai_settings.get().piper_length_scale);
}

Json Api::ai_set_piper_noise_scale(const Json& value) {
  if (auto v = assistant::accept_piper_noise_scale(value))
    change_and_save(_ai_settings, _ai_config_store,
                    [&](AiSettings& s) { s.piper_noise_scale = *v; });
  return _ai_settings.get().piper_noise_scale;
}

Json Api::ai_set_radio_effect(const Json& enabled) {
  bool v = truth_value(enabled);
  change_and_save(_ai_settings, _ai_config_store, [&](AiSettings& s) { s.radio_effect = v; });
  return v;
}

Json Api::ai_toggle_voice_output(const Json& enabled) {
  // The assistant's replies read this flag through their voice_output callback, so they see the
  // new value at their next reading.
  ai_voice_output = truth_value(enabled);
  return ai_voice_output.load();
}

Json Api::ai_clear_history() {
  _ai_history.clear();
  return Json{{"ok", true}};
}

}  // namespace quorix
