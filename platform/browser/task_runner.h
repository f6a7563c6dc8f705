#pragma once
// One thread that runs tasks in the order they were given: the host's window events that no
// request thread carries (a window adopting pages already open, a window closed).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorix::browser {

class TaskRunner {
 public:
  TaskRunner();
  ~TaskRunner();  // runs what is queued, then joins
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Queues a task; after stop() it is dropped. A task's exception is dropped with it.
  void post(std::function<void()> task);
  // Runs what is queued, then ends the thread. Idempotent; not from a task.
  void stop();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace quorix::browser
