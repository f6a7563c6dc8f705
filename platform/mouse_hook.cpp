#include "platform/mouse_hook.h"

namespace quorix {

MouseHook::HookId MouseHook::install(Handler handler) {
  if (!handler) throw InputError("crochet souris sans gestionnaire");
  HookId id = next_id_.fetch_add(1);
  install_impl(id, std::move(handler));
  return id;
}

void MouseHook::remove(HookId id) noexcept {
  try {
    remove_impl(id);
  } catch (...) {
    // The hook is gone from our side either way; a system that cannot stop sending events to
    // a handler we no longer call changes nothing for the caller.
  }
}

}  // namespace quorix
