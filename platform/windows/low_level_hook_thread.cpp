/*
 * Runs one system hook on a thread of its own, whose message loop lives as long as the hook.
 * start() blocks on a promise that the thread fulfils with an empty string or the error text, and
 * stop() ends the loop with WM_QUIT and joins.
 */
#include "platform/windows/low_level_hook_thread.h"

#include <future>
#include <utility>

#include "platform/windows/basics/wide_text.h"

namespace quorix::windows {

std::string LowLevelHookThread::start(int hook_type, HOOKPROC procedure, Steps steps) {
  std::promise<std::string> started;
  std::future<std::string> failure = started.get_future();
  thread_ = std::thread([this, hook_type, procedure, &steps, &started] {
    MSG message;
    // Makes the thread's message queue, so that stop()'s WM_QUIT cannot be lost.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    thread_id_ = GetCurrentThreadId();
    if (steps.enter) steps.enter();
    HHOOK hook = SetWindowsHookExW(hook_type, procedure, GetModuleHandleW(nullptr), 0);
    if (hook == nullptr) {
      started.set_value(error_text(GetLastError()));
      return;
    }
    if (steps.installed) steps.installed();
    std::function<void()> leave = std::move(steps.leave);
    started.set_value("");  // `steps` and `started` go with start()'s frame from here on
    // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop and reach the
    // unhooking.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    UnhookWindowsHookEx(hook);
    if (leave) leave();
  });
  std::string why = failure.get();
  // Joined here, so a later stop() finds nothing joinable and returns.
  if (!why.empty()) thread_.join();
  return why;
}

void LowLevelHookThread::stop() {
  if (!thread_.joinable()) return;
  PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  thread_.join();
}

}  // namespace quorix::windows
