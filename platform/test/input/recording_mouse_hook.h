#pragma once
// A mouse hook for tests: the test sends the events, which reach the installed handlers on the
// calling thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/mouse_hook.h"

namespace quorix {

class RecordingMouseHook final : public MouseHook {
 public:
  // The next install() throws InputError(text).
  void fail_next_install(const std::string& text);
  // Gives the event to every installed handler; gives how many got it.
  int emit(const MouseHookEvent& event);
  int emit(MouseHookAction action, MouseHookButton button, int raw_button = 0);
  int installed() const;       // handlers installed now
  int installs_total() const;  // successful installs so far

 protected:
  void install_impl(HookId id, Handler handler) override;
  void remove_impl(HookId id) override;

 private:
  mutable std::mutex mutex_;
  std::map<HookId, Handler> handlers_;
  std::optional<std::string> fail_next_;
  int installs_total_ = 0;
};

}  // namespace quorix
