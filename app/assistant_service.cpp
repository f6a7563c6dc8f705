/*
 * Connects the stored settings, the conversation, the reply threads and the server manager. Page
 * calls arrive through the bridge table; most setters pass the value through an accept_ function,
 * save it if it is accepted, and answer with what is then in force. Replies and server read the
 * settings through callbacks and send their output through host_. After close() their pointers are
 * null, so ask, server_executable and the status, install, pull and uninstall methods must no
 * longer be called.
 */
#include "app/assistant_service.h"

#include <utility>

#include "app/journal_texts.h"
#include "support/value_conv.h"

namespace quorix {

using assistant::AiSettings;

AssistantService::AssistantService(const std::filesystem::path& base_dir, Clock& clock,
                                   FileSync* file_sync, HttpClient& http, ProcessRunner& processes,
                                   assistant::ServerManagerSettings server,
                                   assistant::OllamaInstallerSteps* installer, AssistantHost host)
    : host_(std::move(host)), config_store_(base_dir / assistant::AI_CONFIG_FILE, file_sync) {
  // Loaded before replies_ and server_ exist, so that their callbacks find the stored values from
  // the first call on.
  settings_.set(assistant::ai_settings_from_config(config_store_.load()));

  // Reads at each call instead of handing over a copy, so a changed setting reaches replies and
  // server without rebuilding them.
  auto settings = [this] { return settings_.get(); };
  auto push = [this](std::string_view script) { host_.push(script); };
  auto failure = [this](const std::string& what) {
    host_.log(background_failure_text(what), "error");
  };

  assistant::AssistantRepliesCallbacks replies;
  replies.settings = settings;
  replies.voice_output = [this] { return voice_output_.load(); };
  replies.game_state_block = [this] { return host_.game_state_block(); };
  replies.push = push;
  replies.speak = [this](const std::string& text) { host_.say(text); };
  replies.thread_failure = failure;
  // base_url and limits are taken from `server` here, before it is moved into the ServerManager
  // below. The order of the two constructions matters for that reason.
  replies_ = std::make_unique<assistant::AssistantReplies>(http, history_, std::move(replies),
                                                           server.base_url, server.limits);

  assistant::ServerManagerCallbacks callbacks;
  callbacks.settings = settings;
  callbacks.push = push;
  callbacks.log = [this](std::string_view msg, std::string_view kind) { host_.log(msg, kind); };
  callbacks.overlay_set_ai = [this](std::string_view text) { host_.overlay_set_ai(text); };
  callbacks.thread_failure = failure;
  server.base_dir = base_dir;
  server_ = std::make_unique<assistant::ServerManager>(http, processes, clock, std::move(callbacks),
                                                       std::move(server), installer);
}

// The handlers capture this, so the table must not be called once the service is gone. A second
// registration in the same table throws on the first repeated name. A setter called without an
// argument receives null and judges it like any other value.
void AssistantService::register_bridge_methods(BridgeTable& table) {
  table.add("ai_get_state", [this](const BridgeArgs&) { return ai_get_state(); });
  table.add("ai_set_name", [this](const BridgeArgs& a) { return ai_set_name(a(0)); });
  table.add("ai_set_model", [this](const BridgeArgs& a) { return ai_set_model(a(0)); });
  table.add("ai_set_user_name", [this](const BridgeArgs& a) { return ai_set_user_name(a(0)); });
  table.add("ai_set_custom_context",
            [this](const BridgeArgs& a) { return ai_set_custom_context(a(0)); });
  table.add("ai_set_response_length",
            [this](const BridgeArgs& a) { return ai_set_response_length(a(0)); });
  table.add("ai_set_trigger_cooldown",
            [this](const BridgeArgs& a) { return ai_set_trigger_cooldown(a(0)); });
  table.add("ai_toggle_confirm_commands",
            [this](const BridgeArgs& a) { return ai_toggle_confirm_commands(a(0)); });
  table.add("ai_set_piper_voice", [this](const BridgeArgs& a) { return ai_set_piper_voice(a(0)); });
  table.add("ai_set_piper_length_scale",
            [this](const BridgeArgs& a) { return ai_set_piper_length_scale(a(0)); });
  table.add("ai_set_piper_noise_scale",
            [this](const BridgeArgs& a) { return ai_set_piper_noise_scale(a(0)); });
  table.add("ai_set_radio_effect",
            [this](const BridgeArgs& a) { return ai_set_radio_effect(a(0)); });
  table.add("ai_toggle_voice_output",
            [this](const BridgeArgs& a) { return ai_toggle_voice_output(a(0)); });
  table.add("ai_clear_history", [this](const BridgeArgs&) { return ai_clear_history(); });
  // A missing argument reads as false here, not null, matching the default in the method's
  // declaration.
  table.add("ai_check_status",
            [this](const BridgeArgs& a) { return ai_check_status(a(0, false)); });
  table.add("ai_install_ollama", [this](const BridgeArgs&) { return ai_install_ollama(); });
  table.add("ai_pull_model", [this](const BridgeArgs&) { return ai_pull_model(); });
  table.add("ai_uninstall_model", [this](const BridgeArgs& a) { return ai_uninstall_model(a(0)); });
}

std::string AssistantService::assistant_name() const {
  return settings_.with([](const AiSettings& s) { return s.ai_name; });
}

void AssistantService::ask(std::string_view question) {
  replies_->ask(question);
}

// The file is written inside the lock, so no setter can slip in between reading the settings and
// writing them. forget_voice calls this only after its own with() has returned.
void AssistantService::save_settings() {
  settings_.with([this](const AiSettings& s) {
    config_store_.save(assistant::ai_settings_to_config(s));
    return 0;
  });
}

// The save runs inside with(), so other users of the settings wait until the file is written.
template <class F>
void AssistantService::change_and_save(F&& change) {
  settings_.with([&](AiSettings& s) {
    change(s);
    config_store_.save(assistant::ai_settings_to_config(s));
    return 0;
  });
}

// An empty `accepted` means a refused value: nothing is changed or written, and the page gets the
// old value back to show. The answer is a second read after the lock was released, so it can
// already hold the value of another setter that ran in between.
template <class T>
Json AssistantService::save_if_accepted(std::optional<T> accepted, T AiSettings::*field) {
  if (accepted) change_and_save([&](AiSettings& s) { s.*field = *accepted; });
  return settings_.get().*field;
}

GameLogSwitches AssistantService::game_log_switches() const {
  return settings_.with([](const AiSettings& s) {
    return GameLogSwitches{s.game_log_enabled, s.game_log_announce, s.game_log_player_handle,
                           s.game_log_path};
  });
}

speech::SpeechSettings AssistantService::speech_settings() const {
  return settings_.with([](const AiSettings& s) {
    return speech::SpeechSettings{s.piper_voice, s.piper_length_scale, s.piper_noise_scale,
                                  s.radio_effect};
  });
}

void AssistantService::forget_voice(const std::string& voice_id) {
  // Forgetting and saving take the lock separately. A change made between them is not lost, since
  // save_settings writes the settings as they stand by then.
  bool was_selected = settings_.with([&](AiSettings& s) {
    if (s.piper_voice != voice_id) return false;
    s.piper_voice.reset();
    return true;
  });
  if (was_selected) save_settings();
}

void AssistantService::reset() {
  // Cleared first, so the conversation is gone even if the write below throws. The spoken-replies
  // switch is not part of AiSettings and keeps its value.
  history_.clear();
  // The defaults and their file under the one lock of the setters, so that a setter running
  // beside the reset cannot leave the file and the settings in force apart.
  settings_.with([this](AiSettings& settings) {
    settings = AiSettings{};
    config_store_.write_reset_form();
    return 0;
  });
}

std::optional<std::filesystem::path> AssistantService::server_executable() const {
  return server_->find_ollama_executable();
}

// Resetting an empty pointer does nothing, so the destructor can call this again after an explicit
// close().
void AssistantService::close() {
  replies_.reset();
  server_.reset();
}

Json AssistantService::ai_get_state() {
  return assistant::ai_state_payload(history_.snapshot(), voice_output_.load(), settings_.get());
}

Json AssistantService::ai_set_name(const Json& name) {
  if (auto v = assistant::accept_ai_name(name))
    change_and_save([&](AiSettings& s) { s.ai_name = *v; });
  return assistant_name();
}

Json AssistantService::ai_set_model(const Json& model_id) {
  return save_if_accepted(assistant::accept_ai_model(model_id), &AiSettings::ai_model);
}

Json AssistantService::ai_set_user_name(const Json& name) {
  return save_if_accepted(assistant::accept_user_name(name), &AiSettings::user_name);
}

Json AssistantService::ai_set_custom_context(const Json& text) {
  return save_if_accepted(assistant::accept_custom_context(text), &AiSettings::ai_custom_context);
}

Json AssistantService::ai_set_response_length(const Json& value) {
  return save_if_accepted(assistant::accept_response_length(value),
                          &AiSettings::ai_response_length);
}

Json AssistantService::ai_set_trigger_cooldown(const Json& seconds) {
  return save_if_accepted(assistant::accept_trigger_cooldown(seconds),
                          &AiSettings::trigger_cooldown);
}

// The optional is always filled, so this setter refuses nothing and saves at each call, even when
// the value is unchanged.
Json AssistantService::ai_toggle_confirm_commands(const Json& enabled) {
  return save_if_accepted(std::optional<bool>(truth_value(enabled)),
                          &AiSettings::confirm_commands_voice);
}

// An empty result is a refusal and leaves the voice alone. With no voice selected the page gets
// null, not an empty string.
Json AssistantService::ai_set_piper_voice(const Json& voice_id) {
  if (auto v = assistant::accept_piper_voice(voice_id))
    change_and_save([&](AiSettings& s) { s.piper_voice = v->voice_id; });
  auto voice = settings_.get().piper_voice;
  return voice ? Json(*voice) : Json(nullptr);
}

Json AssistantService::ai_set_piper_length_scale(const Json& value) {
  // The page deals in speeds, the settings hold a length scale. An accepted value is answered with
  // the speed that came with it; a refused one with the speed worked back from the stored scale.
  if (auto v = assistant::accept_piper_speed(value)) {
    change_and_save([&](AiSettings& s) { s.piper_length_scale = v->length_scale; });
    return v->speed;
  }
  return assistant::piper_speed_from_length_scale(settings_.get().piper_length_scale);
}

Json AssistantService::ai_set_piper_noise_scale(const Json& value) {
  return save_if_accepted(assistant::accept_piper_noise_scale(value),
                          &AiSettings::piper_noise_scale);
}

Json AssistantService::ai_set_radio_effect(const Json& enabled) {
  return save_if_accepted(std::optional<bool>(truth_value(enabled)), &AiSettings::radio_effect);
}

Json AssistantService::ai_toggle_voice_output(const Json& enabled) {
  // Atomic, because the reply threads read it through the voice_output callback without taking the
  // settings' lock.
  voice_output_ = truth_value(enabled);
  return voice_output_.load();
}

Json AssistantService::ai_clear_history() {
  history_.clear();
  return Json{{"ok", true}};
}

Json AssistantService::ai_check_status(const Json& allow_autostart) {
  return server_->ai_check_status(allow_autostart);
}

Json AssistantService::ai_install_ollama() {
  return server_->ai_install_ollama();
}

Json AssistantService::ai_pull_model() {
  return server_->ai_pull_model();
}

Json AssistantService::ai_uninstall_model(const Json& model_id) {
  return server_->ai_uninstall_model(model_id);
}

}  // namespace quorix
