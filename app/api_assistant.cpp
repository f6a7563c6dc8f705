#include "app/api.h"
#include "support/page_script.h"

namespace quorix {

void Api::_ai_ask(std::string_view question) {
  _ai_history.append_user(question);
  _push(page_call("aiUserMessage", {std::string(question)}));
}

void Api::_speak(std::string_view text) {
  std::lock_guard lock(_tts_lock);
  _tts_queue.emplace_back(text);
}

std::vector<std::string> Api::pending_speech() const {
  std::lock_guard lock(_tts_lock);
  return {_tts_queue.begin(), _tts_queue.end()};
}

}  // namespace quorix
