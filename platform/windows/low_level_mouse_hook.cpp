/*
 * Turns the system's mouse messages into MouseHookEvents and gives each one to the registered
 * handlers, on the hook's thread. The procedure finds its object through a thread-local pointer,
 * event_of translates the message, and on_event calls the handlers under the mutex that installing
 * and removing also take.
 */
#include "platform/windows/low_level_mouse_hook.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/input_facilities.h"
#include "platform/windows/basics/wide_text.h"
#include "platform/windows/low_level_hook_thread.h"

namespace quorix {
namespace {

// A hook procedure gets no user pointer; the enter step sets this on the hook's thread, and other
// threads see null.
thread_local LowLevelMouseHook* t_mouse_hook_owner = nullptr;

std::optional<MouseHookEvent> event_of(WPARAM message, const MSLLHOOKSTRUCT& info) {
  auto event = [](MouseHookAction action, MouseHookButton button, int raw) {
    return MouseHookEvent{action, button, raw};
  };
  switch (message) {
    case WM_LBUTTONDOWN:
      return event(MouseHookAction::Down, MouseHookButton::Left, 1);
    case WM_LBUTTONUP:
      return event(MouseHookAction::Up, MouseHookButton::Left, 1);
    case WM_MBUTTONDOWN:
      return event(MouseHookAction::Down, MouseHookButton::Middle, 2);
    case WM_MBUTTONUP:
      return event(MouseHookAction::Up, MouseHookButton::Middle, 2);
    case WM_RBUTTONDOWN:
      return event(MouseHookAction::Down, MouseHookButton::Right, 3);
    case WM_RBUTTONUP:
      return event(MouseHookAction::Up, MouseHookButton::Right, 3);
    // The wheel's direction and distance stay in mouseData, so a handler learns only that a wheel
    // turned.
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      return event(MouseHookAction::Wheel, MouseHookButton::Other, 4);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP: {
      const MouseHookAction action =
          message == WM_XBUTTONDOWN ? MouseHookAction::Down : MouseHookAction::Up;
      // The high word names the side button: 1 gives raw 8, 2 gives raw 9, and another value such
      // as 3 gives Other with raw 7 + 3 = 10.
      const WORD which = HIWORD(info.mouseData);
      if (which == XBUTTON1) return event(action, MouseHookButton::Back, 8);
      if (which == XBUTTON2) return event(action, MouseHookButton::Forward, 9);
      return event(action, MouseHookButton::Other, 7 + which);
    }
    default:
      return std::nullopt;  // moves
  }
}

LRESULT CALLBACK mouse_procedure(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && t_mouse_hook_owner != nullptr) {
    if (std::optional<MouseHookEvent> event =
            event_of(message, *reinterpret_cast<const MSLLHOOKSTRUCT*>(data))) {
      t_mouse_hook_owner->on_event(*event);
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

// When start() fails its thread has already been joined, so throwing leaves nothing running.
LowLevelMouseHook::LowLevelMouseHook() {
  hook_thread_ = std::make_unique<windows::LowLevelHookThread>();
  const std::string why = hook_thread_->start(WH_MOUSE_LL, mouse_procedure,
                                              {.enter = [this] { t_mouse_hook_owner = this; },
                                               .installed = {},
                                               .leave = [] { t_mouse_hook_owner = nullptr; }});
  if (!why.empty()) throw InputError("impossible d'installer le crochet souris : " + why);
}

LowLevelMouseHook::~LowLevelMouseHook() {
  // Joins the thread before the members go, so no handler can still be using them; it must not run
  // from a handler, as a thread cannot join itself.
  hook_thread_->stop();
}

void LowLevelMouseHook::on_event(const MouseHookEvent& event) noexcept {
  try {
    // The mutex is not recursive: a handler must not install or remove on this same hook. Handlers
    // run in the order of their ids.
    std::lock_guard lock(mutex_);
    for (auto& [id, handler] : handlers_) {
      try {
        handler(event);
      } catch (...) {
        // One failing handler must not keep the event from the others.
      }
    }
  } catch (...) {
    // A lock that cannot be taken loses one event for us; the system still delivers it.
  }
}

void LowLevelMouseHook::install_impl(HookId id, Handler handler) {
  std::lock_guard lock(mutex_);
  // An id already present keeps its first handler, since emplace does not replace.
  handlers_.emplace(id, std::move(handler));
}

void LowLevelMouseHook::remove_impl(HookId id) {
  // Waits for an event being handled on the hook's thread; an unknown id erases nothing.
  std::lock_guard lock(mutex_);
  handlers_.erase(id);
}

std::unique_ptr<MouseHook> make_windows_mouse_hook(std::string* why) {
  return make_input_backend<LowLevelMouseHook>(why);
}

}  // namespace quorix
