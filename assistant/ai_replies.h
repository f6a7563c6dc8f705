#pragma once
// The assistant's side of a question: the question is recorded and shown, then a reply thread
// of its own asks the language-model server and records, shows and speaks the answer.
//
// Reply thread, one per question:
//  1. Probe the server. Stopped: the not-running reply is appended without a cut and shown,
//     never spoken. Something that answers but is not the server: a "[Erreur]" reply instead.
//  2. Messages: the system prompt followed by the game-state block, then a copy of the history.
//  3. Chat with the context size those messages need. The answer, trimmed ("(réponse vide du
//     modèle)" when empty), or an error reply: time-out, network failure, other failure.
//  4. Trimmed to one short sentence in "short" mode, appended with the 20-message cut, shown
//     (aiReceiveMessage) and, unless voice output is off or it holds "[Erreur]", spoken.
//
// Thread safety: ask() may be called from any thread; the history has its own lock and each
// reply thread works on its own copy while its request runs. Replies are appended in the order
// they arrive. Destruction interrupts the requests still running (their replies are dropped)
// and joins every reply thread; the callbacks must stay usable until the destructor returns.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "assistant/ai_settings.h"
#include "assistant/conversation.h"
#include "assistant/ollama_client.h"
#include "platform/http_client.h"
#include "support/event.h"
#include "support/thread_group.h"

namespace quorix::assistant {

struct AssistantRepliesCallbacks {
  // The settings in force (name, model, user's name and context, reply length).
  std::function<AiSettings()> settings;
  // ai_voice_output: replies are spoken when true. Absent: true.
  std::function<bool()> voice_output;
  // The game-state block appended to the system prompt; absent or empty text: nothing known.
  std::function<std::string()> game_state_block;
  // Runs a script in the control-panel page (aiUserMessage, aiReceiveMessage calls).
  std::function<void(std::string_view script)> push;
  // Hands a reply to the speech queue, with the configured voice.
  std::function<void(const std::string& text)> speak;
  // A failure that escaped a reply thread (a callback that threw). Absent: ignored.
  std::function<void(const std::string& what)> thread_failure;
};

class AssistantReplies {
 public:
  // `http` and `history` must outlive this object. `base_url` and `limits` are the server's
  // address and time-outs (the chat's 45 s among them).
  AssistantReplies(HttpClient& http, ConversationHistory& history,
                   AssistantRepliesCallbacks callbacks, std::string base_url = OLLAMA_BASE_URL,
                   OllamaLimits limits = {});
  ~AssistantReplies();
  AssistantReplies(const AssistantReplies&) = delete;
  AssistantReplies& operator=(const AssistantReplies&) = delete;

  // The entry of a question (AssistantService::ask): appends the question as a user message,
  // pushes aiUserMessage with it and starts one new reply thread. Returns at once.
  void ask(std::string_view question);

  // Waits until every reply thread started so far has ended (tests).
  void wait_idle_for_tests();

 private:
  class StopAwareHttp;
  class NoToolRunner;
  void _ai_reply_thread();
  // Appends, pushes and speaks one reply of a request (steps 7 to 10).
  void deliver_reply(std::string reply, const AiSettings& settings);
  void push_call(std::string_view function, const std::string& argument);

  ConversationHistory& history_;
  AssistantRepliesCallbacks callbacks_;
  Event stop_;  // set first by the destructor: cancels the requests in flight
  std::unique_ptr<HttpClient> stop_aware_http_;
  std::unique_ptr<ProcessRunner> no_tool_runner_;  // replies never run the server's tool
  std::unique_ptr<OllamaClient> client_;
  ThreadGroup threads_;  // last: joined before the members above go away
};

}  // namespace quorix::assistant
