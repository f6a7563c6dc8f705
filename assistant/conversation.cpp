#include "assistant/conversation.h"

#include <algorithm>
#include <vector>

#include "support/regex.h"
#include "support/regex_classes.h"
#include "support/text.h"

namespace quorix::assistant {
namespace {

std::string blank() {
  return regex_class(REGEX_BLANK_CHARS);
}
std::string non_blank() {
  return regex_negated_class(REGEX_BLANK_CHARS);
}

// At the start or after a blank: digits then "." or ")", or a hyphen; blanks; a non-blank.
const Regex& list_marker_regex() {
  static const Regex regex("(?:^|" + blank() + ")(?:\\d+[.)]|-)" + blank() + "+" + non_blank());
  return regex;
}

// ".", "!" or "?" not after a digit, followed by a blank or the end.
const Regex& sentence_end_regex() {
  static const Regex regex("(?<!\\d)[.!?](?=" + blank() + "|\\z)");
  return regex;
}

constexpr std::size_t SHORT_REPLY_MIN_WORDS = 4;
constexpr std::size_t SHORT_REPLY_MAX_WORDS = 60;

std::size_t word_count(std::string_view text) {
  return split_words(utf8_to_u32(text)).size();
}

Json message(std::string_view role, std::string_view content) {
  return Json{{"role", std::string(role)}, {"content", std::string(content)}};
}

}  // namespace

std::string reply_from_chat_answer(const Json& answer) {
  if (!answer.is_object() || !answer.contains("message") || !answer["message"].is_object())
    return ai_reply_failure(CHAT_ANSWER_WITHOUT_MESSAGE_TEXT);
  const Json& msg = answer["message"];
  auto content = msg.find("content");
  if (content == msg.end() || content->is_null()) return std::string(AI_REPLY_EMPTY);
  if (!content->is_string()) return ai_reply_failure(CHAT_ANSWER_BAD_CONTENT_TEXT);
  std::string reply = trim(content->get_ref<const std::string&>());
  return reply.empty() ? std::string(AI_REPLY_EMPTY) : reply;
}

bool should_speak_reply(std::string_view reply, bool voice_output) {
  return voice_output && reply.find(AI_ERROR_TAG) == std::string_view::npos;
}

void cut_history(Json& history) {
  if (!history.is_array() || history.size() <= AI_MAX_HISTORY_MESSAGES) return;
  Json kept = Json::array();
  for (std::size_t i = history.size() - AI_MAX_HISTORY_MESSAGES; i < history.size(); ++i)
    kept.push_back(std::move(history[i]));
  history = std::move(kept);
}

Json build_chat_messages(std::string_view system_prompt, std::string_view game_state_block,
                         const Json& history) {
  std::string system(system_prompt);
  system += game_state_block;
  Json messages = Json::array();
  messages.push_back(message("system", system));
  if (history.is_array())
    for (const Json& m : history) messages.push_back(m);
  return messages;
}

std::int64_t compute_num_ctx(const Json& messages) {
  std::int64_t chars = 0;
  if (messages.is_array()) {
    for (const Json& m : messages) {
      if (!m.is_object()) continue;
      auto content = m.find("content");
      if (content != m.end() && content->is_string())
        chars += static_cast<std::int64_t>(length_cp(content->get_ref<const std::string&>()));
    }
  }
  std::int64_t tokens = chars / 2 + 512;
  std::int64_t num_ctx = (tokens / 1024 + 1) * 1024;
  return std::clamp<std::int64_t>(num_ctx, 2048, 16384);
}

// Keeps one short sentence. A blank is any white-space character; a word a run of non-blanks.
//  - A text that looks like a list (a hyphen, or digits with "." or ")", at the start or after
//    a blank, then blanks, then a non-blank) is only trimmed: cutting it would keep a stub.
//  - Sentence ends are ".", "!" and "?" not after a digit (so "3.2" is no end) and followed by a
//    blank or the end. The cut falls after the first end whose sentence(s) reach 4 words, or
//    after the last end when none does.
//  - Without any sentence end, more than 60 words are cut to 60, trailing punctuation dropped
//    and "…" appended.
std::string enforce_short_reply(std::string_view reply, std::string_view response_length) {
  if (response_length != "short") return std::string(reply);
  std::string text = trim(reply);
  if (text.empty() || text.starts_with(AI_ERROR_TAG) || text.starts_with("("))
    return std::string(reply);
  if (list_marker_regex().contains(text)) return text;

  std::vector<std::size_t> ends;  // byte offsets just after each sentence end
  for (std::size_t start = 0; start <= text.size();) {
    std::optional<RegexMatch> m = sentence_end_regex().search(text, start);
    if (!m) break;
    std::size_t end = m->span(0)->end;
    ends.push_back(end);
    start = end;
  }
  if (!ends.empty()) {
    std::size_t cut = ends.back();
    for (std::size_t end : ends) {
      if (word_count(std::string_view(text).substr(0, end)) >= SHORT_REPLY_MIN_WORDS) {
        cut = end;
        break;
      }
    }
    return trim(std::string_view(text).substr(0, cut));
  }

  std::vector<std::u32string> words = split_words(utf8_to_u32(text));
  if (words.size() <= SHORT_REPLY_MAX_WORDS) return text;
  std::u32string kept;
  for (std::size_t i = 0; i < SHORT_REPLY_MAX_WORDS; ++i) {
    if (i > 0) kept += U' ';
    kept += words[i];
  }
  while (!kept.empty() &&
         std::u32string_view(U".,;:!?").find(kept.back()) != std::u32string_view::npos)
    kept.pop_back();
  kept += U'…';
  return u32_to_utf8(kept);
}

void ConversationHistory::append_user(std::string_view question) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message("user", question));
}

void ConversationHistory::append_assistant_uncut(std::string_view reply) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message("assistant", reply));
}

void ConversationHistory::append_reply(std::string_view reply) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message("assistant", reply));
  cut_history(messages_);
}

Json ConversationHistory::snapshot() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void ConversationHistory::clear() {
  std::lock_guard lock(mutex_);
  messages_ = Json::array();
}

}  // namespace quorix::assistant
