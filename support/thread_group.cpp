/*
 * Starts worker threads, keeps them in a list and joins them. A worker's last act is to mark
 * itself done under mutex_; the next spawn joins and erases the marked ones, and stop_and_join
 * takes whatever is left. Joins of workers that may still be running are made without mutex_,
 * which those workers need to finish.
 */
#include "support/thread_group.h"

#include <system_error>

#include <exception>
#include <vector>

namespace quorix {

ThreadGroup::~ThreadGroup() {
  stop_and_join();
}

void ThreadGroup::set_failure_handler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mutex_);
  on_failure_ = std::move(handler);
}

void ThreadGroup::reap_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->done) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool ThreadGroup::spawn(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  reap_locked();
  auto worker = std::make_shared<Worker>();
  // A weak reference, so that the thread's closure does not keep alive the Worker that owns the
  // thread.
  std::weak_ptr<Worker> weak = worker;
  try {
    worker->thread = std::thread([this, weak, work = std::move(work)] {
      try {
        work();
      } catch (const std::exception& e) {
        std::function<void(const std::string&)> handler;
        {
          std::lock_guard lock(mutex_);
          // Copied under the lock and called after it is released, so the handler may itself use
          // the group without deadlocking.
          handler = on_failure_;
        }
        if (handler) handler(e.what());
      } catch (...) {
        std::function<void(const std::string&)> handler;
        {
          std::lock_guard lock(mutex_);
          handler = on_failure_;
        }
        if (handler) handler("unknown failure");
      }
      std::lock_guard lock(mutex_);
      if (auto self = weak.lock()) self->done = true;
    });
  } catch (const std::system_error&) {
    return false;  // no thread to be had: nothing runs, nothing to join
  }
  workers_.push_back(worker);
  return true;
}

void ThreadGroup::after_s(Clock& clock, double delay_s, std::function<void()> work) {
  spawn([this, &clock, delay_s, work = std::move(work)] {
    if (clock.sleep_s(delay_s, &stopping_)) return;
    work();
  });
}

void ThreadGroup::stop_and_join() {
  std::list<std::shared_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // stopped_ is set in the same locked step, so no spawn can add a worker that this swap misses.
    workers.swap(workers_);
  }
  stopping_.set();
  for (auto& worker : workers)
    if (worker->thread.joinable()) worker->thread.join();
}

void ThreadGroup::join_finished_for_tests() {
  // Loops because a finishing worker may have spawned others.
  for (;;) {
    std::list<std::shared_ptr<Worker>> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    if (workers.empty()) return;
    for (auto& worker : workers)
      if (worker->thread.joinable()) worker->thread.join();
  }
}

}  // namespace quorix
