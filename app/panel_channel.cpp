/*
 * Turns the panel's updates into page scripts, all sent through push() to the current window, and
 * reduces a file dialog's outcome to one path.
 */
#include "app/panel_channel.h"

#include <stdexcept>

#include "app/panel_texts.h"
#include "support/page_script.h"

namespace quorix {

std::optional<std::string> PanelChannel::first_choice(const DialogOutcome& outcome) {
  if (outcome.failed()) throw std::runtime_error(dialog_failed_text(outcome.error));
  // The order matters: front() may only be called once the list is known to exist and hold an
  // entry.
  if (!outcome.paths || outcome.paths->empty() || outcome.paths->front().empty())
    return std::nullopt;
  return outcome.paths->front();
}

void PanelChannel::push(std::string_view script) const {
  // One load, so the pointer tested is the pointer used even when set_window() runs meanwhile.
  if (WebViewWindow* window = window_.load()) window->evaluate_js(script);
}

void PanelChannel::status(std::string_view status, std::string_view label,
                          std::optional<std::string> sub) const {
  push(page_call("setStatus",
                 {std::string(status), std::string(label), sub ? Json(*sub) : Json(nullptr)}));
}

void PanelChannel::flash(std::size_t index) const {
  push(page_call("flashCommand", {index}));
}

}  // namespace quorix
