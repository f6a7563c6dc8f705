#pragma once
// The assistant of the controller: its fourteen stored settings (ai_config.json: name, model,
// confirmation, cooldown, context, user name, reply length, voice and its scales, radio effect,
// game-log switches and handle) with their lock and their saves, the conversation, the reply
// threads and the language-model server (status, installation, models). It owns them all and
// registers the assistant's bridge methods; what it needs of the rest of the controller comes
// in an AssistantHost.
//
// Locking: the settings are read and written whole under one lock; a page setter changes and
// saves under it, so the file always follows the last change, and the reset writes its
// defaults under it too. The conversation has its own lock (ConversationHistory).
//
// Threads: every method may be called from any thread. The reply threads (one per question)
// belong to AssistantReplies, the server's pull, removal and install threads to ServerManager;
// both are owned here and ended by close() or the destructor.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/bridge_table.h"
#include "app/game_log_service.h"
#include "app/question_sink.h"
#include "assistant/ai_config.h"
#include "assistant/ai_replies.h"
#include "assistant/ai_settings.h"
#include "assistant/conversation.h"
#include "assistant/server_manager.h"
#include "platform/http_client.h"
#include "platform/process.h"
#include "speech/speech_worker.h"
#include "support/clock.h"
#include "support/file_sync.h"
#include "support/guarded.h"
#include "support/json.h"

namespace quorix {

// What the assistant needs from the rest of the controller.
struct AssistantHost {
  // Writes one journal line (text, kind).
  std::function<void(std::string_view text, std::string_view kind)> log;
  // Runs a script in the panel (the chat's messages, the server's progress).
  std::function<void(std::string_view script)> push;
  // Shows the server's state on the overlay's assistant line.
  std::function<void(std::string_view text)> overlay_set_ai;
  // The game-state block appended to the system prompt ("" when nothing is known).
  std::function<std::string()> game_state_block;
  // Hands a reply to speech output, with the configured voice; never waits.
  std::function<void(const std::string& text)> say;
};

class AssistantService final : public QuestionSink {
 public:
  // Reads ai_config.json (an unusable one was set aside before). `clock`, `http`, `processes`
  // and `installer` (null where the system has no automatic installation) must outlive this
  // object; `file_sync` may be null. `server`'s base_dir is filled in here.
  AssistantService(const std::filesystem::path& base_dir, Clock& clock, FileSync* file_sync,
                   HttpClient& http, ProcessRunner& processes,
                   assistant::ServerManagerSettings server,
                   assistant::OllamaInstallerSteps* installer, AssistantHost host);
  ~AssistantService() override { close(); }
  AssistantService(const AssistantService&) = delete;
  AssistantService& operator=(const AssistantService&) = delete;

  void register_bridge_methods(BridgeTable& table);

  // ---- What the dispatch asks (QuestionSink) ----
  std::string assistant_name() const override;
  void ask(std::string_view question) override;

  // ---- The settings ----
  assistant::AiSettings settings() const { return settings_.get(); }
  // Runs `change` on the settings under their lock, without saving; answers what it answers.
  // The game log's setters change their switches so, then save with save_settings().
  template <class F>
  auto change_settings(F&& change) {
    return settings_.with(std::forward<F>(change));
  }
  // Writes the fourteen stored settings to ai_config.json; a failed save throws.
  void save_settings();
  // The game log's switches, as stored here.
  GameLogSwitches game_log_switches() const;
  // What speech output reads: the voice, its scales and the radio effect.
  speech::SpeechSettings speech_settings() const;
  // A voice's files were deleted: forgotten (and saved) when it is the selected one.
  void forget_voice(const std::string& voice_id);
  // The reset: the conversation is forgotten and the defaults are in force, their file written
  // in its reset form under the settings' lock; a write that fails throws afterwards.
  void reset();

  // ---- The conversation and the server ----
  Json history() const { return history_.snapshot(); }
  // The server's tool, where it is installed (the reset's removal starts from it).
  std::optional<std::filesystem::path> server_executable() const;
  // Ends the reply and server threads (requests in flight are interrupted, their replies
  // dropped). Afterwards only the settings and the conversation may be used. The controller's
  // end calls it before speech output goes, since replies are spoken.
  void close();

  // ---- Bridge methods (each setter answers the value in force) ----
  Json ai_get_state();
  Json ai_set_name(const Json& name);
  Json ai_set_model(const Json& model_id);
  Json ai_set_user_name(const Json& name);
  Json ai_set_custom_context(const Json& text);
  Json ai_set_response_length(const Json& value);
  Json ai_set_trigger_cooldown(const Json& seconds);
  Json ai_toggle_confirm_commands(const Json& enabled);
  Json ai_set_piper_voice(const Json& voice_id);
  Json ai_set_piper_length_scale(const Json& value);
  Json ai_set_piper_noise_scale(const Json& value);
  Json ai_set_radio_effect(const Json& enabled);
  Json ai_toggle_voice_output(const Json& enabled);
  Json ai_clear_history();
  Json ai_check_status(const Json& allow_autostart = false);
  Json ai_install_ollama();
  Json ai_pull_model();
  Json ai_uninstall_model(const Json& model_id);

 private:
  // Applies `change` and saves, under the settings' lock, so the file follows the last change.
  // A save that fails reaches the caller; the new value stays in force.
  template <class F>
  void change_and_save(F&& change);
  // The setters of one plain field: an accepted value is stored and saved; the answer is the
  // value in force either way.
  template <class T>
  Json save_if_accepted(std::optional<T> accepted, T assistant::AiSettings::*field);

  const AssistantHost host_;
  assistant::AiConfigStore config_store_;
  Guarded<assistant::AiSettings> settings_;
  assistant::ConversationHistory history_;
  std::atomic<bool> voice_output_{true};  // replies are spoken (the chat's switch, not stored)
  // Made at construction; reset by close(), replies first.
  std::unique_ptr<assistant::AssistantReplies> replies_;
  std::unique_ptr<assistant::ServerManager> server_;
};

}  // namespace quorix
