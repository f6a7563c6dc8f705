#pragma once
// A splash screen for tests: records where it was placed and every distinct status text it
// saw while it ran, and returns once the stop signal is set.
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "support/event.h"

namespace quorix {

class RecordingSplash final : public SplashScreen {
 public:
  // While set, run() returns false at once, as without a display.
  void fail(bool fail);

  std::vector<SplashPlacement> placements() const;
  // The texts shown, in order, each change once; the last run ends with "Prêt.".
  std::vector<std::string> texts() const;
  // Set while run() is showing the splash; `finished` once it has returned.
  const Event& running() const { return running_; }
  const Event& finished() const { return finished_; }

 protected:
  bool run_impl(const Event& stop, const std::function<std::string()>& status_text,
                const SplashPlacement& placement) override;

 private:
  void note_text(const std::string& text);

  mutable std::mutex mutex_;
  bool fail_ = false;
  std::vector<SplashPlacement> placements_;
  std::vector<std::string> texts_;
  Event running_;
  Event finished_;
};

}  // namespace quorix
