/*
 * Reaches the local model server by two routes: HTTP requests for the probe and the chat, and
 * child processes of its command-line tool for starting it, fetching a model and removing one.
 * Both HTTP calls judge an answer in the same order, status first, then JSON, then shape, but
 * report differently: the probe folds a failure into its result, while the chat throws
 * OllamaError. The fetch and the removal check the model id before they build an argument vector,
 * and leave a non-zero exit code for the caller to judge.
 */
#include "assistant/ollama_client.h"

#include "assistant/assistant_texts.h"
#include "assistant/terminal_screen.h"
#include "support/json.h"
#include "support/path_text.h"
#include "support/text.h"

namespace quorix {

namespace {

// 16 x 1,048,576 = 16,777,216 bytes, the body limit given to both the probe and the chat.
constexpr std::size_t MAX_ANSWER_BYTES = 16u << 20;

// The round trip through code points replaces bytes that do not decode, so text from the server or
// the tool leaves this class as valid UTF-8.
std::string valid_utf8(std::string_view bytes) {
  return u32_to_utf8(utf8_to_u32(bytes));
}

// The server explains its refusals in an `error` field; that text says more than the status.
std::string status_text(const HttpResponse& response) {
  // Stays empty unless the body is a JSON object with a text `error`; http_status_text then has
  // only the status to go by.
  std::optional<std::string> explanation;
  try {
    Json answer = Json::parse(response.body);
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
      explanation = valid_utf8(answer["error"].get<std::string>());
    }
  } catch (const Json::exception&) {
    // No explanation then.
  }
  return assistant::http_status_text(response.status, explanation);
}

// The emptiness test must come first: it also guarantees that front() has a character to read.
void check_model_id(std::string_view model) {
  if (trim(model).empty()) {
    throw OllamaError(OllamaErrorKind::InvalidModel, std::string(assistant::NO_MODEL_GIVEN_TEXT));
  }
  // The tool reads an argument beginning with "-" as one of its options.
  if (model.front() == '-') {
    throw OllamaError(OllamaErrorKind::InvalidModel, assistant::invalid_model_id_text(model));
  }
}

}  // namespace

// An id without a tag accepts any tag: "llama3" matches "llama3:8b". An id with a tag needs that
// very tag, since "llama3:8b" is neither equal to "llama3:70b" nor a prefix of it.
bool ollama_model_listed(const std::vector<std::string>& names, std::string_view model_id) {
  for (const auto& name : names) {
    std::string_view listed(name);
    if (listed == model_id) return true;
    // The size test keeps the index below in range, and the ":" test stops a longer name from
    // passing as a tag: "llama3" is a prefix of "llama3.1:8b", but the next character is ".".
    if (listed.size() > model_id.size() && listed.starts_with(model_id) &&
        listed[model_id.size()] == ':') {
      return true;
    }
  }
  return false;
}

std::string ollama_chat_body(std::string_view model, const std::vector<ChatMessage>& messages,
                             int num_ctx) {
  Json body = Json::object();
  body["model"] = std::string(model);
  Json list = Json::array();
  for (const auto& message : messages) {
    Json item = Json::object();
    item["role"] = message.role;
    item["content"] = message.content;
    list.push_back(std::move(item));
  }
  body["messages"] = std::move(list);
  // chat() parses the whole body as one JSON document; a streamed answer would be a sequence of
  // objects and fail that parse.
  body["stream"] = false;
  body["options"] = Json::object({{"num_ctx", num_ctx}});
  // With the default error handler dump() throws on invalid UTF-8; `replace` substitutes those
  // bytes, so odd text in a message cannot make the request fail here.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

OllamaClient::OllamaClient(HttpClient& http, ProcessRunner& processes, std::string base_url,
                           OllamaLimits limits)
    : http_(http), processes_(processes), base_url_(std::move(base_url)), limits_(limits) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

// The result starts out as Stopped, so the returns for a failed request and for an error status
// only have to add the reason.
OllamaProbe OllamaClient::probe() const {
  OllamaProbe probe;
  HttpResponse response;
  try {
    HttpRequest request;
    request.url = base_url_ + "/api/tags";
    request.timeout_s = limits_.probe_timeout_s;
    request.max_body_bytes = MAX_ANSWER_BYTES;
    response = http_.send(request);
  } catch (const std::exception& error) {
    probe.error = error.what();
    return probe;
  }
  if (response.status < 200 || response.status >= 300) {
    probe.error = status_text(response);
    return probe;
  }
  Json answer;
  try {
    answer = Json::parse(response.body);
  } catch (const Json::exception&) {
    probe.state = OllamaProbe::State::BadAnswer;
    probe.error = assistant::OLLAMA_ANSWER_NOT_JSON_TEXT;
    return probe;
  }
  if (!answer.is_object()) {
    probe.state = OllamaProbe::State::BadAnswer;
    probe.error = assistant::OLLAMA_ANSWER_NOT_OBJECT_TEXT;
    return probe;
  }
  // The object alone settles the state: a missing or malformed `models` still means a running
  // server, with no models listed.
  probe.state = OllamaProbe::State::Running;
  auto models = answer.find("models");
  if (models == answer.end() || !models->is_array()) return probe;
  for (const auto& model : *models) {
    if (!model.is_object()) continue;
    // An entry that is not an object is skipped, but an object without a text `name` adds an empty
    // string, so the list may hold empty names.
    auto name = model.find("name");
    probe.models.push_back(name != model.end() && name->is_string()
                               ? valid_utf8(name->get<std::string>())
                               : std::string());
  }
  return probe;
}

std::string OllamaClient::chat(std::string_view model, const std::vector<ChatMessage>& messages,
                               int num_ctx) const {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = base_url_ + "/api/chat";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = ollama_chat_body(model, messages, num_ctx);
  request.timeout_s = limits_.chat_timeout_s;
  request.max_body_bytes = MAX_ANSWER_BYTES;
  HttpResponse response;
  try {
    response = http_.send(request);
  } catch (const HttpError& error) {
    // A time-out keeps its own kind so that callers can tell a slow answer from an unreachable
    // server; the other transport errors all become Network.
    throw OllamaError(error.kind() == HttpErrorKind::Timeout ? OllamaErrorKind::Timeout
                                                             : OllamaErrorKind::Network,
                      error.what());
  }
  if (response.status < 200 || response.status >= 300) {
    throw OllamaError(OllamaErrorKind::Network, status_text(response));
  }
  Json answer;
  try {
    answer = Json::parse(response.body);
  } catch (const Json::exception&) {
    throw OllamaError(OllamaErrorKind::BadAnswer,
                      std::string(assistant::OLLAMA_ANSWER_NOT_JSON_TEXT));
  }
  if (!answer.is_object() || !answer.contains("message") || !answer["message"].is_object()) {
    throw OllamaError(OllamaErrorKind::BadAnswer,
                      std::string(assistant::OLLAMA_ANSWER_WITHOUT_MESSAGE_TEXT));
  }
  const Json& message = answer["message"];
  auto content = message.find("content");
  // Absent or null content is an empty reply, not an error; content of another type than text is a
  // BadAnswer.
  if (content == message.end() || content->is_null()) return {};
  if (!content->is_string()) {
    throw OllamaError(OllamaErrorKind::BadAnswer,
                      std::string(assistant::OLLAMA_ANSWER_BAD_CONTENT_TEXT));
  }
  return valid_utf8(content->get<std::string>());
}

// The catch-all also covers the path conversion and the allocations. True means only that the
// launch did not throw, not that the server answers yet.
bool OllamaClient::serve(const std::filesystem::path& tool) const noexcept {
  try {
    ProcessRequest request;
    request.argv = {path_to_utf8(tool), "serve"};
    request.hidden = true;
    processes_.start_detached(request);
    return true;
  } catch (...) {
    return false;
  }
}

int OllamaClient::pull(const std::filesystem::path& tool, std::string_view model,
                       const std::function<void(const std::string& line)>& on_line) const {
  check_model_id(model);
  // The tool draws its progress for a terminal, pipe or not: what counts is what a terminal
  // would show.
  assistant::TerminalScreen screen([&](const std::string& line) {
    // `on_line` may be an empty function; the output is then consumed without being reported.
    if (on_line) on_line(line);
  });
  ProcessRequest request;
  request.argv = {path_to_utf8(tool), "pull", std::string(model)};
  request.stdout_mode = ProcessOutput::Capture;
  // One merged stream feeds one screen, so error lines appear among the progress lines instead of
  // being lost.
  request.stderr_mode = ProcessOutput::MergeIntoStdout;
  request.on_stdout = [&](std::string_view bytes) { screen.feed(bytes); };
  request.hidden = false;
  ProcessResult result = processes_.run(request);
  // Comes after the process has ended, when no more bytes can arrive. If run() throws, this is
  // skipped and the exception goes to the caller.
  screen.finish();
  return result.exit_code;
}

OllamaRemoval OllamaClient::remove_model(const std::filesystem::path& tool,
                                         std::string_view model) const {
  check_model_id(model);
  ProcessRequest request;
  request.argv = {path_to_utf8(tool), "rm", std::string(model)};
  request.stdout_mode = ProcessOutput::Capture;
  // Kept apart from the standard output, unlike in pull(), because the removal's error text is
  // taken from this stream alone.
  request.stderr_mode = ProcessOutput::Capture;
  request.timeout_s = limits_.remove_timeout_s;
  request.hidden = true;
  ProcessResult result = processes_.run(request);
  return OllamaRemoval{result.exit_code, trim(valid_utf8(result.stderr_text))};
}

}  // namespace quorix
