/*
 * Builds the object that answers questions and the one that manages the model server, then
 * forwards calls to them. Both receive callbacks into this object instead of copies of its state,
 * so each use sees the settings in force at that moment. _start_assistant has to run before the
 * forwarding methods, because they dereference the pointers it fills.
 */
#include "app/api.h"
#include "support/page_script.h"

namespace quorix {

void Api::_start_assistant(const ApiServices& services) {
  // _start_speech has set up the stand-ins for missing services.
  HttpClient& http = services.http ? *services.http : *_no_http;
  ProcessRunner& processes = services.processes ? *services.processes : *_no_processes;
  // These three lambdas are copied into both callback sets. They capture this, so neither object
  // built below may call them once the Api is gone.
  auto settings = [this] { return _ai_settings.get(); };
  auto push = [this](std::string_view script) { _push(script); };
  auto failure = [this](const std::string& what) { _log("[Erreur] " + what, "error"); };

  assistant::AssistantRepliesCallbacks replies;
  replies.settings = settings;
  replies.voice_output = [this] { return ai_voice_output.load(); };
  replies.game_state_block = [this] { return _game_state_block(); };
  replies.push = push;
  replies.speak = [this](const std::string& text) { _speak(text); };
  replies.thread_failure = failure;
  _ai_replies = std::make_unique<assistant::AssistantReplies>(
      http, _ai_history, std::move(replies), services.ollama.base_url, services.ollama.limits);

  assistant::ServerManagerCallbacks server;
  server.settings = settings;
  server.push = push;
  server.log = [this](std::string_view msg, std::string_view kind) { _log(msg, kind); };
  server.overlay_set_ai = [this](std::string_view text) { overlay_.set_ai(text); };
  server.thread_failure = failure;
  // Works on a copy because services is const: only the server manager's settings get base_dir_.
  assistant::ServerManagerSettings server_settings = services.ollama;
  server_settings.base_dir = base_dir_;
  _ollama = std::make_unique<assistant::ServerManager>(http, processes, clock_, std::move(server),
                                                       std::move(server_settings),
                                                       services.ollama_installer);
}

void Api::_ai_ask(std::string_view question) {
  _ai_replies->ask(question);
}

Json Api::ai_check_status(const Json& allow_autostart) {
  return _ollama->ai_check_status(allow_autostart);
}
Json Api::ai_install_ollama() {
  return _ollama->ai_install_ollama();
}
Json Api::ai_pull_model() {
  return _ollama->ai_pull_model();
}
Json Api::ai_uninstall_model(const Json& model_id) {
  return _ollama->ai_uninstall_model(model_id);
}

}  // namespace quorix
