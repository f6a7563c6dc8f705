#pragma once
// The control panel's channel: the main window the controller pushes to, and the pushes the
// page understands (a script, the status, a command's highlight). It owns the window pointer;
// the window itself is the host's and is cleared here before it goes. Journal lines go through
// the controller's journal first (Api::_log), which then pushes them here.
//
// Threads: every method may be called from any thread; a push to no window does nothing.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_view.h"

namespace quorix {

class PanelChannel {
 public:
  void set_window(WebViewWindow* window) noexcept { window_.store(window); }
  // The window pushes go to (null: none yet, or gone); for the dialogs that open over it.
  WebViewWindow* window() const noexcept { return window_.load(); }
  // The first path the player chose, or nothing when the dialog was cancelled or gave an empty
  // choice; throws when the dialog could not be shown, so that it is never taken for a cancel.
  static std::optional<std::string> first_choice(const DialogOutcome& outcome);

  void push(std::string_view script) const;
  void status(std::string_view status, std::string_view label,
              std::optional<std::string> sub = std::nullopt) const;
  // Highlights the item at `index` of the list the panel shows.
  void flash(std::size_t index) const;

 private:
  std::atomic<WebViewWindow*> window_{nullptr};
};

}  // namespace quorix
