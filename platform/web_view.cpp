#include "platform/web_view.h"

namespace quorix {

void WebViewWindow::evaluate_js(std::string_view script) noexcept {
  try {
    evaluate_js_impl(script);
  } catch (...) {
    // A push that the host cannot run is dropped: no caller relies on its outcome.
  }
}

std::optional<std::vector<std::string>> WebViewWindow::create_file_dialog(
    const DialogRequest& request) noexcept {
  try {
    return create_file_dialog_impl(request);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quorix
