#include "platform/linux/gtk/ui_dispatcher.h"

#include <glib.h>

#include <atomic>
#include <exception>

namespace quorix {

UiStopped::UiStopped() : std::runtime_error("la fenêtre graphique est fermée") {}

// The item that wakes the loop. GLib hands it over to the GTK thread through locks of its own
// that the thread sanitizer cannot see; the flag makes the hand-over visible to it.
struct UiDispatcher::Wake {
  std::shared_ptr<UiDispatcher> owner;
  std::atomic<bool> published{false};
};

std::shared_ptr<UiDispatcher> UiDispatcher::create() {
  return std::shared_ptr<UiDispatcher>(new UiDispatcher());
}

int UiDispatcher::run_one(void* data) {
  auto* wake = static_cast<Wake*>(data);
  if (!wake->published.load(std::memory_order_acquire)) return G_SOURCE_REMOVE;
  UiDispatcher& self = *wake->owner;
  std::function<void()> work;
  {
    std::lock_guard lock(self.mutex_);
    if (self.stopped_ || self.queue_.empty()) return G_SOURCE_REMOVE;
    work = std::move(self.queue_.front());
    self.queue_.pop_front();
  }
  work();
  return G_SOURCE_REMOVE;
}

void UiDispatcher::free_wake(void* data) {
  auto* wake = static_cast<Wake*>(data);
  wake->published.load(std::memory_order_acquire);
  delete wake;
}

void UiDispatcher::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    queue_.push_back(std::move(work));
  }
  auto* wake = new Wake{shared_from_this()};
  wake->published.store(true, std::memory_order_release);
  // Default priority: ahead of redraws and idle work.
  g_idle_add_full(G_PRIORITY_DEFAULT, &UiDispatcher::run_one, wake, &UiDispatcher::free_wake);
}

void UiDispatcher::call(const std::function<void()>& work) {
  if (on_ui_thread()) {
    if (stopped()) throw UiStopped();
    work();
    return;
  }
  enum class State { Pending, Running, Done, Abandoned };
  struct Call {
    State state = State::Pending;
    std::exception_ptr error;
  };
  auto call = std::make_shared<Call>();
  // `work` lives on this thread's stack: the posted task runs it only after checking, under
  // the lock, that this caller still waits for it.
  const std::function<void()>* work_ptr = &work;
  post([this, call, work_ptr] {
    {
      std::lock_guard lock(mutex_);
      if (call->state == State::Abandoned) return;
      call->state = State::Running;
    }
    std::exception_ptr error;
    try {
      (*work_ptr)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      call->error = error;
      call->state = State::Done;
    }
    cv_.notify_all();
  });
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] {
    return call->state == State::Done || (stopped_ && call->state == State::Pending);
  });
  if (call->state != State::Done) {
    call->state = State::Abandoned;
    throw UiStopped();
  }
  if (call->error) std::rethrow_exception(call->error);
}

bool UiDispatcher::wait_until(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return done() || stopped_; });
  return done();
}

void UiDispatcher::complete(const std::function<void()>& set_done) {
  {
    std::lock_guard lock(mutex_);
    set_done();
  }
  cv_.notify_all();
}

void UiDispatcher::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
  // What the dropped work holds is released here, outside the lock.
}

bool UiDispatcher::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace quorix
