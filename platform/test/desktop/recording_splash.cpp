/*
 * Polls the status text on the calling thread until the stop event is set, logging placement and
 * texts under the mutex, while two events tell other threads how far the run has got.
 */
#include "platform/test/desktop/recording_splash.h"

#include "platform/splash_layout.h"

namespace quorix {

void RecordingSplash::fail(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

std::vector<SplashPlacement> RecordingSplash::placements() const {
  std::lock_guard lock(mutex_);
  return placements_;
}

std::vector<std::string> RecordingSplash::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

void RecordingSplash::note_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Compares with the last text only: A, A, B, A is kept as A, B, A.
  if (texts_.empty() || texts_.back() != text) texts_.push_back(text);
}

bool RecordingSplash::run_impl(const Event& stop, const std::function<std::string()>& status_text,
                               const SplashPlacement& placement) {
  {
    std::lock_guard lock(mutex_);
    if (fail_) return false;
    placements_.push_back(placement);
  }
  // Cleared before `running_` is set, so whoever waits for the start no longer sees the previous
  // run's end.
  finished_.clear();
  running_.set();
  // Polled far more often than a real splash does, so that a test sees every text it sets.
  do {
    if (status_text) note_text(status_text());
  } while (!stop.wait_for_s(0.002));
  // Asked once more, since the text may have changed during the last wait.
  if (status_text) note_text(status_text());
  note_text(SPLASH_READY_TEXT);
  running_.clear();
  finished_.set();
  return true;
}

}  // namespace quorix
