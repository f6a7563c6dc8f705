/*
 * Keeps installed handlers by id and passes each emitted event to them in id order, on the
 * caller's thread.
 */
#include "platform/test/input/recording_mouse_hook.h"

#include <vector>

namespace quorix {

void RecordingMouseHook::fail_next_install(const std::string& text) {
  std::lock_guard lock(mutex_);
  fail_next_ = text;
}

int RecordingMouseHook::emit(const MouseHookEvent& event) {
  // Handlers run from a copy, outside the lock, so they may install or remove hooks; one removed
  // midway still gets this event, and a new one waits for the next.
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, handler] : handlers_) handlers.push_back(handler);
  }
  for (const Handler& handler : handlers) handler(event);
  return static_cast<int>(handlers.size());
}

int RecordingMouseHook::emit(MouseHookAction action, MouseHookButton button, int raw_button) {
  return emit(MouseHookEvent{action, button, raw_button});
}

int RecordingMouseHook::installed() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(handlers_.size());
}

int RecordingMouseHook::installs_total() const {
  std::lock_guard lock(mutex_);
  return installs_total_;
}

void RecordingMouseHook::install_impl(HookId id, Handler handler) {
  std::lock_guard lock(mutex_);
  if (fail_next_) {
    // Copied before the reset destroys it. The failure serves one install, which is neither stored
    // nor counted.
    std::string text = *fail_next_;
    fail_next_.reset();
    throw InputError(text);
  }
  handlers_.emplace(id, std::move(handler));
  ++installs_total_;
}

void RecordingMouseHook::remove_impl(HookId id) {
  std::lock_guard lock(mutex_);
  handlers_.erase(id);
}

}  // namespace quorix
