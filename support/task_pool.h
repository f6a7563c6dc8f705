#pragma once
// Threads of a web-view host that run work which may block: window events (one thread, so that
// they arrive in order) and bridge calls (a few threads, so that a call waiting for a dialog
// does not hold up the others). Threads are started on demand up to `max_threads`.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorix {

class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; with one thread, tasks run in the order of posting. An exception escaping
  // a task is dropped. After stop_and_join() has begun, tasks are dropped.
  void post(std::function<void()> task);

  // Runs what is queued, then joins the threads. Idempotent. Not to be called from a task.
  void stop_and_join();

 private:
  void serve();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quorix
