/*
 * Answers each question on a thread of its own and passes the reply to the history, the page and
 * the voice. ask() records the question before it starts the thread, because the thread receives
 * no question and finds it in the history snapshot. The thread probes the server, builds the
 * messages, runs the chat and ends in deliver_reply, except when the server is stopped. The stop
 * event links the destructor with the work in flight: it cancels requests through the HTTP
 * wrapper, and the thread tests it after each exchange so that a late reply is dropped.
 */
#include "assistant/ai_replies.h"

#include <vector>

#include "assistant/assistant_texts.h"
#include "assistant/system_prompt.h"
#include "support/page_script.h"
#include "support/text.h"

namespace quorix::assistant {

// Passes every exchange to the program's HTTP client with the owner's stop event as its cancel
// event, so that the destructor does not wait out a 45 s chat. The server's probe and chat are
// single exchanges; nothing here streams.
class AssistantReplies::StopAwareHttp final : public HttpClient {
 public:
  StopAwareHttp(HttpClient& inner, const Event& stop) : inner_(inner), stop_(stop) {}

 protected:
  // Fetches the whole response first, then replays it to the sink: the head, then the body as one
  // block, or no on_data call when the body is empty.
  bool perform_impl(const HttpRequest& request, bool total_timeout,
                    const TransferSink& sink) override {
    if (!total_timeout) {
      throw HttpError(HttpErrorKind::InvalidRequest, assistant_download_refused_text(request.url));
    }
    // The request arrives as const, so the cancel event is set on a copy. A request that already
    // has its own cancel event keeps it, and stop_ then does not interrupt it.
    HttpRequest own = request;
    if (own.cancel == nullptr) own.cancel = &stop_;
    HttpResponse response = inner_.send(own);
    sink.on_head(response.status, response.headers);
    if (!response.body.empty()) sink.on_data(response.body);
    return true;
  }

 private:
  HttpClient& inner_;
  const Event& stop_;
};

// The replies only talk HTTP to the server; its command-line tool belongs to the server's
// management.
class AssistantReplies::NoToolRunner final : public ProcessRunner {
 protected:
  std::unique_ptr<ChildProcess> start_impl(const ProcessRequest& request) override {
    throw ProcessError(ProcessErrorKind::CannotStart,
                       cannot_start_program_text(program_display_name(request)));
  }
  // start_impl always throws, so a detached start fails with the same error.
  void start_detached_impl(const ProcessRequest& request) override { start_impl(request); }
  std::optional<std::filesystem::path> which_impl(std::string_view) const override {
    return std::nullopt;
  }
};

// Members are built in declaration order: stop_ must exist before the wrapper that refers to it,
// and the wrapper and runner before the client that refers to both.
AssistantReplies::AssistantReplies(HttpClient& http, ConversationHistory& history,
                                   AssistantRepliesCallbacks callbacks, std::string base_url,
                                   OllamaLimits limits)
    : history_(history),
      callbacks_(std::move(callbacks)),
      stop_aware_http_(std::make_unique<StopAwareHttp>(http, stop_)),
      no_tool_runner_(std::make_unique<NoToolRunner>()),
      client_(std::make_unique<OllamaClient>(*stop_aware_http_, *no_tool_runner_,
                                             std::move(base_url), limits)) {
  // Reads the member, since the constructor's parameter has been moved from by now.
  if (callbacks_.thread_failure) threads_.set_failure_handler(callbacks_.thread_failure);
}

AssistantReplies::~AssistantReplies() {
  stop_.set();
  threads_.stop_and_join();
}

// Only `this` is captured, so the question's view may end when the call returns.
void AssistantReplies::ask(std::string_view question) {
  history_.append_user(question);
  push_call("aiUserMessage", std::string(question));
  threads_.spawn([this] { _ai_reply_thread(); });
}

void AssistantReplies::wait_idle_for_tests() {
  threads_.join_finished_for_tests();
}

void AssistantReplies::push_call(std::string_view function, const std::string& argument) {
  if (callbacks_.push) callbacks_.push(page_call(function, {Json(argument)}));
}

void AssistantReplies::_ai_reply_thread() {
  // Taken once per question: a model or reply length changed during the chat applies from the next
  // question.
  const AiSettings settings = callbacks_.settings ? callbacks_.settings() : AiSettings{};

  OllamaProbe probe = client_->probe();
  // Tested before the probe's state, so that closing the program is not reported as a stopped
  // server.
  if (stop_.is_set()) return;
  if (probe.state == OllamaProbe::State::Stopped) {
    const std::string reply(AI_REPLY_SERVER_NOT_RUNNING);
    history_.append_assistant_uncut(reply);
    push_call("aiReceiveMessage", reply);
    return;
  }
  if (probe.state == OllamaProbe::State::BadAnswer) {
    // Something listens at the server's address but is not the server: say so rather than
    // wait out a chat that cannot succeed, or leave the question without an answer.
    deliver_reply(ai_reply_failure(probe.error), settings);
    return;
  }

  const std::string block = callbacks_.game_state_block ? callbacks_.game_state_block() : "";
  const std::string prompt = ai_system_prompt(settings.ai_name, settings.ai_custom_context,
                                              settings.user_name, settings.ai_response_length);
  const Json messages = build_chat_messages(prompt, block, history_.snapshot());
  // Must follow the building of the messages, since the size covers the system prompt and the
  // history as well.
  const int num_ctx = static_cast<int>(compute_num_ctx(messages));

  std::vector<ChatMessage> chat_messages;
  chat_messages.reserve(messages.size());
  for (const Json& message : messages) {
    chat_messages.push_back(
        ChatMessage{message.value("role", std::string()), message.value("content", std::string())});
  }

  std::string reply;
  try {
    // Trimming comes before the empty test, so an answer made only of blanks also gets the
    // placeholder.
    reply = trim(client_->chat(settings.ai_model, chat_messages, num_ctx));
    if (reply.empty()) reply = std::string(AI_REPLY_EMPTY);
  } catch (const OllamaError& error) {
    if (stop_.is_set()) return;
    switch (error.kind()) {
      case OllamaErrorKind::Timeout:
        reply = ai_reply_timeout(settings.ai_model);
        break;
      case OllamaErrorKind::Network:
        reply = ai_reply_network_error(error.what());
        break;
      case OllamaErrorKind::BadAnswer:
      case OllamaErrorKind::InvalidModel:
        reply = ai_reply_failure(error.what());
        break;
    }
  } catch (const std::exception& error) {
    // Any other standard exception from the chat still becomes an error reply, so the question
    // does not stay unanswered.
    if (stop_.is_set()) return;
    reply = ai_reply_failure(error.what());
  }
  if (stop_.is_set()) return;
  deliver_reply(std::move(reply), settings);
}

void AssistantReplies::deliver_reply(std::string reply, const AiSettings& settings) {
  // Done first, so that history, page and voice all get the same text.
  reply = enforce_short_reply(reply, settings.ai_response_length);
  history_.append_reply(reply);
  push_call("aiReceiveMessage", reply);
  // Asked after the chat, unlike the settings, so voice output switched off while waiting already
  // silences this reply.
  const bool voice_output = callbacks_.voice_output ? callbacks_.voice_output() : true;
  if (should_speak_reply(reply, voice_output) && callbacks_.speak) callbacks_.speak(reply);
}

}  // namespace quorix::assistant
