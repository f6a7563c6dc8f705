#pragma once
// The thread that holds one low-level hook of the system (WH_KEYBOARD_LL, WH_MOUSE_LL): the
// system calls the hook's procedure on the thread that installed it, from that thread's message
// loop, so this thread does nothing else. The keyboard and mouse hooks each run one.
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace quorix::windows {

class LowLevelHookThread {
 public:
  // What runs on the thread around the hook; any may be empty.
  struct Steps {
    std::function<void()> enter;      // before the hook is in (where its procedure finds its owner)
    std::function<void()> installed;  // once it is in, before the first message is taken
    std::function<void()> leave;      // once it is removed again
  };

  LowLevelHookThread() = default;
  ~LowLevelHookThread() { stop(); }
  LowLevelHookThread(const LowLevelHookThread&) = delete;
  LowLevelHookThread& operator=(const LowLevelHookThread&) = delete;

  // Starts the thread and returns once the hook is in: "" then; else the system's reason, the
  // thread having ended. Called once.
  std::string start(int hook_type, HOOKPROC procedure, Steps steps);
  // Ends the message loop and joins the thread. Idempotent.
  void stop();

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;  // written by the thread before start() returns
};

}  // namespace quorix::windows
