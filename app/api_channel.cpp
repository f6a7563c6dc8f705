#include "app/api.h"
#include "support/page_script.h"

namespace quorix {

void Api::_push(std::string_view script) {
  if (WebViewWindow* window = _window.load()) window->evaluate_js(script);
}

void Api::_log(std::string_view msg, std::string_view kind) {
  _push(page_call("appendLog", {std::string(msg), std::string(kind)}));
}

void Api::_status(std::string_view status, std::string_view label, std::optional<std::string> sub) {
  _push(page_call("setStatus",
                  {std::string(status), std::string(label), sub ? Json(*sub) : Json(nullptr)}));
}

void Api::_flash(std::size_t index) {
  _push(page_call("flashCommand", {index}));
}

}  // namespace quorix
