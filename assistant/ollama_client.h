#pragma once
// Every operation the program performs on the local language-model server: over HTTP, the probe
// (GET /api/tags) and the chat (POST /api/chat); through the server's command-line tool, run as
// a child process with an argument vector, `serve`, `pull` and `rm`.
//
// Thread safety: the client holds no state of its own beyond its settings; several threads may
// use it at once as far as the HTTP client and the process runner allow (both do).
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "platform/process.h"

namespace quorix {

inline constexpr const char* OLLAMA_BASE_URL = "http://127.0.0.1:11434";

struct OllamaLimits {
  double probe_timeout_s = 2.0;
  double chat_timeout_s = 45.0;
  double remove_timeout_s = 30.0;
};

// One message of a conversation; role is "system", "user" or "assistant".
struct ChatMessage {
  std::string role;
  std::string content;
};

struct OllamaProbe {
  enum class State {
    Running,    // a listing came back
    Stopped,    // refused, timed out, error status or another network failure
    BadAnswer,  // something answered with success, but not with a JSON object
  };
  State state = State::Stopped;
  std::vector<std::string> models;  // the listed names, in the server's order
  std::string error;                // why it is not Running
  bool running() const { return state == State::Running; }
};

enum class OllamaErrorKind {
  Timeout,       // the chat's time-out ran out while the answer was awaited
  Network,       // refused, unreachable, error status, broken connection...
  BadAnswer,     // an answer that is not JSON, or without its `message` object
  InvalidModel,  // a model id that the tool would take for an option (or an empty one)
};

class OllamaError : public std::runtime_error {
 public:
  OllamaError(OllamaErrorKind kind, const std::string& text)
      : std::runtime_error(text), kind_(kind) {}
  OllamaErrorKind kind() const { return kind_; }

 private:
  OllamaErrorKind kind_ = OllamaErrorKind::Network;
};

struct OllamaRemoval {
  int exit_code = 0;
  std::string error_text;  // the tool's error stream, trimmed
  bool ok() const { return exit_code == 0; }
};

// True when a listed name is `model_id` or `model_id` followed by ":" and a tag.
bool ollama_model_listed(const std::vector<std::string>& names, std::string_view model_id);

// The chat request's body: model, messages, stream = false, options.num_ctx, in that order.
std::string ollama_chat_body(std::string_view model, const std::vector<ChatMessage>& messages,
                             int num_ctx);

class OllamaClient {
 public:
  // `base_url` is the server's address without a trailing path (a setting; trailing "/" is
  // ignored). Both facilities must outlive the client.
  OllamaClient(HttpClient& http, ProcessRunner& processes, std::string base_url = OLLAMA_BASE_URL,
               OllamaLimits limits = {});

  const std::string& base_url() const { return base_url_; }

  // Never throws.
  OllamaProbe probe() const;

  // The reply's `message.content` (missing: empty text), untrimmed. Throws OllamaError.
  std::string chat(std::string_view model, const std::vector<ChatMessage>& messages,
                   int num_ctx) const;

  // Starts `tool serve` on its own, output discarded, not waited for. False when it could not
  // be started; the next probe tells anyway. Never throws.
  bool serve(const std::filesystem::path& tool) const noexcept;

  // Runs `tool pull model` without a time-out and hands each line of its output (error stream
  // merged in, decoded as UTF-8 with undecodable bytes replaced) to `on_line` as a terminal
  // would show it (TerminalScreen: cursor moves and erasures applied, each line once settled
  // and changed). Returns the exit code. Throws OllamaError
  // (InvalidModel) or ProcessError (NotFound when the tool's file is missing).
  int pull(const std::filesystem::path& tool, std::string_view model,
           const std::function<void(const std::string& line)>& on_line) const;

  // Runs `tool rm model` within its time-out. Throws OllamaError (InvalidModel) or ProcessError
  // (TimedOut included).
  OllamaRemoval remove_model(const std::filesystem::path& tool, std::string_view model) const;

 private:
  HttpClient& http_;
  ProcessRunner& processes_;
  std::string base_url_;
  OllamaLimits limits_;
};

}  // namespace quorix
