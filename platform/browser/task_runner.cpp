/*
 * Runs posted tasks one at a time on a single thread, first in, first out. post() and stop() only
 * change the shared state under the mutex and wake loop(), which does the work.
 */
#include "platform/browser/task_runner.h"

namespace quorix::browser {

TaskRunner::TaskRunner() : thread_([this] { loop(); }) {}

TaskRunner::~TaskRunner() {
  stop();
}

void TaskRunner::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

void TaskRunner::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  // A thread can't join itself, so a call from within a task returns without waiting.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TaskRunner::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    // The wait ends with no task only when stopping, so what was queued before stop() still runs.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // Released while the task runs, so that it may itself call post() without deadlock.
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A window handler's failure is its own; the host goes on.
    }
    lock.lock();
  }
}

}  // namespace quorix::browser
