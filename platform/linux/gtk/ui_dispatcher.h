#pragma once
// Runs work on the GTK thread for the other threads of the program. GTK and WebKit may only be
// touched from the thread that initialised them; every other thread hands its work over here,
// either without waiting (post) or waiting for the result (call).
//
// The dispatcher outlives the host that owns it when windows are still referenced: once
// stopped, posted work is dropped and callers of call() get an error instead of waiting for a
// loop that will never run again.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorix {

// The GTK loop has ended: the work asked for will never run.
class UiStopped : public std::runtime_error {
 public:
  UiStopped();
};

class UiDispatcher : public std::enable_shared_from_this<UiDispatcher> {
 public:
  // The calling thread becomes the GTK thread.
  static std::shared_ptr<UiDispatcher> create();

  UiDispatcher(const UiDispatcher&) = delete;
  UiDispatcher& operator=(const UiDispatcher&) = delete;

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

  // Queues `work` for the GTK thread, always after the work already queued, also when called
  // on the GTK thread itself. Dropped once stopped.
  void post(std::function<void()> work);

  // Runs `work` on the GTK thread and waits for it: at once when called there, else through
  // the loop. An exception of `work` is thrown here. Throws UiStopped when the loop has ended
  // before the work could start.
  void call(const std::function<void()>& work);

  // Waits until `done()` holds (checked under the dispatcher's lock, so the GTK thread sets
  // what it reads inside complete()) or the dispatcher stops. False when stopped first.
  bool wait_until(const std::function<bool()>& done);
  // Runs `set_done` under the lock and wakes the waiters of wait_until.
  void complete(const std::function<void()>& set_done);

  // No more work runs; waiters are woken. Called on the GTK thread.
  void stop();
  bool stopped() const;

 private:
  UiDispatcher() = default;
  struct Wake;
  static int run_one(void* data);
  static void free_wake(void* data);

  std::thread::id ui_thread_{std::this_thread::get_id()};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  // The work itself stays here, under our lock; the loop is only woken once per item, so that
  // work posted while a dialog runs its own loop still runs.
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
};

}  // namespace quorix
