#pragma once
// The mic monitor: while listening is not engaged, a small input stream of its own feeds the
// page's level meter, paced like the listening stream's pushes and sharing their time stamp.
//
// Each start that finds no live monitor gets a run with its own stop signal, so a stop followed
// at once by a start never leaves the page without a monitor: the old thread ends by itself
// and the new one takes over.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/audio_capture.h"
#include "settings/audio_config.h"
#include "support/clock.h"
#include "support/event.h"
#include "support/json.h"
#include "support/thread_group.h"

namespace quorix::settings {

// How often the monitor's thread makes sure that its stream still runs. A stop wakes it at once
// whatever this is; a longer period only means fewer wake-ups while the meter idles.
inline constexpr double MIC_MONITOR_POLL_S = 0.5;

struct MicMonitorHooks {
  std::function<bool()> is_listening;                        // empty: not listening
  std::function<std::optional<int>()> resolve_input_device;  // empty: the system default
  std::function<void(int level)> push_mic_level;             // capture thread
  LogFn log;
};

class MicMonitor {
 public:
  // A null capture is a missing audio library (each start then logs the failure). Everything
  // given must outlive the monitor.
  MicMonitor(AudioCapture* capture, Clock& clock, std::atomic<double>& last_level_push_s,
             MicMonitorHooks hooks);
  ~MicMonitor();  // stops the monitor and joins its threads
  MicMonitor(const MicMonitor&) = delete;
  MicMonitor& operator=(const MicMonitor&) = delete;

  // Both answer the mapping `ok` true. Any thread.
  Json start_mic_monitor();
  Json stop_mic_monitor();

  // A monitor thread is alive and has not been asked to stop.
  bool running() const;
  void wait_for_threads_for_tests() { threads_.join_finished_for_tests(); }

 private:
  struct Run {
    Event stop;
    std::atomic<bool> alive{true};
  };
  void monitor_thread(Run& run);

  AudioCapture* capture_ = nullptr;
  Clock& clock_;
  std::atomic<double>& last_level_push_s_;
  MicMonitorHooks hooks_;
  mutable std::mutex mutex_;
  std::shared_ptr<Run> current_;  // under mutex_
  ThreadGroup threads_;           // last: joined before the rest goes
};

}  // namespace quorix::settings
