#include "app/api.h"
#include "support/page_script.h"

namespace quorix {

void Api::_ai_ask(std::string_view question) {
  _ai_history.append_user(question);
  _push(page_call("aiUserMessage", {std::string(question)}));
}

}  // namespace quorix
