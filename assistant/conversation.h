#pragma once
// The conversation with the language model: its history, the request's messages and context
// size, the reply's trimming in "short" mode and the error replies.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "assistant/assistant_texts.h"
#include "support/json.h"

namespace quorix::assistant {

inline constexpr std::size_t AI_MAX_HISTORY_MESSAGES = 20;
inline constexpr double AI_CHAT_TIMEOUT_S = 45.0;

// The reply carried by a chat answer: `message.content` trimmed, AI_REPLY_EMPTY when that is
// empty or absent, an error reply when the answer holds no `message` mapping or its content is
// not text.
std::string reply_from_chat_answer(const Json& answer);

// Error replies are recorded and shown, never spoken.
bool should_speak_reply(std::string_view reply, bool voice_output);

// Keeps only the last AI_MAX_HISTORY_MESSAGES messages of a history (a JSON array).
void cut_history(Json& history);

// The request's messages: one "system" message holding the prompt directly followed by the
// game-state block, then the history in order.
Json build_chat_messages(std::string_view system_prompt, std::string_view game_state_block,
                         const Json& history);

// The model's context size for these messages: code points of every text `content` / 2 + 512
// tokens, rounded up to the next multiple of 1024 (a whole 1024 more when already a multiple),
// then kept within 2048 to 16384.
std::int64_t compute_num_ctx(const Json& messages);

// In "short" mode, keeps one short sentence of the reply (see the definition in the source);
// in any other mode, and for error replies and the empty-reply text, the reply is unchanged.
std::string enforce_short_reply(std::string_view reply, std::string_view response_length);

// The history shared by the listen thread, the reply threads and the page's calls.
class ConversationHistory {
 public:
  // The question, appended without a cut.
  void append_user(std::string_view question);
  // The server-not-running reply, appended without a cut.
  void append_assistant_uncut(std::string_view reply);
  // A reply of the model (or of the request's failure), appended, then the list cut to 20.
  void append_reply(std::string_view reply);
  // A copy, for a request or for the page.
  Json snapshot() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  Json messages_ = Json::array();
};

}  // namespace quorix::assistant
