/*
 * Measures microphone level on a thread per run, which opens a stream, checks on it until a stop
 * or a failure, and closes it. Levels are computed in the stream's callback, not on that thread.
 * The mutex guards which run is current, while each run's own flags tell whether it still counts
 * as live.
 */
#include "settings/mic_monitor.h"

#include <exception>
#include <utility>

#include "platform/platform_texts.h"
#include "platform/speech_recognizer.h"
#include "settings/settings_texts.h"
#include "voice/listen_loop.h"
#include "voice/mic_signal.h"

namespace quorix::settings {

MicMonitor::MicMonitor(AudioCapture* capture, Clock& clock, std::atomic<double>& last_level_push_s,
                       MicMonitorHooks hooks)
    : capture_(capture),
      clock_(clock),
      last_level_push_s_(last_level_push_s),
      hooks_(std::move(hooks)) {}

MicMonitor::~MicMonitor() {
  // The current run is signalled before the join, as its thread otherwise leaves its loop only
  // when the stream fails.
  stop_mic_monitor();
  threads_.stop_and_join();
}

Json MicMonitor::start_mic_monitor() {
  // Asked before the lock is taken, so a hook that calls back into the monitor cannot deadlock on
  // mutex_.
  if (hooks_.is_listening && hooks_.is_listening()) return Json{{"ok", true}};
  std::lock_guard lock(mutex_);
  if (current_ && current_->alive && !current_->stop.is_set()) return Json{{"ok", true}};
  auto run = std::make_shared<Run>();
  current_ = run;
  // The thread shares ownership of its run, so a later start can replace current_ while the old
  // thread is still finishing.
  threads_.spawn([this, run] { monitor_thread(*run); });
  return Json{{"ok", true}};
}

Json MicMonitor::stop_mic_monitor() {
  std::lock_guard lock(mutex_);
  if (current_) current_->stop.set();
  return Json{{"ok", true}};
}

bool MicMonitor::running() const {
  std::lock_guard lock(mutex_);
  return current_ && current_->alive && !current_->stop.is_set();
}

void MicMonitor::monitor_thread(Run& run) {
  std::unique_ptr<AudioInputStream> stream;
  try {
    if (!capture_) throw AudioError(missing_component_text(voice::AUDIO_COMPONENT));
    AudioStreamRequest request;
    if (hooks_.resolve_input_device) request.device = hooks_.resolve_input_device();
    request.sample_rate_hz = voice::SAMPLE_RATE;
    request.channels = 1;
    request.frames_per_block = voice::MONITOR_BLOCK_FRAMES;
    stream = capture_->open_input(request, [this](std::string_view raw) {
      const int level = voice::compute_rms(raw);
      if (voice::take_level_push_slot(last_level_push_s_, clock_.now_s()) &&
          hooks_.push_mic_level) {
        hooks_.push_mic_level(level);
      }
    });
    stream->start();
    while (!run.stop.wait_for_s(MIC_MONITOR_POLL_S)) {
      if (!stream->active()) {
        throw AudioError(stream->failure().value_or(AUDIO_STREAM_INTERRUPTED_TEXT));
      }
    }
  } catch (const std::exception& e) {
    if (hooks_.log) {
      hooks_.log(mic_monitor_failed_text(e.what()), "error");
    }
  }
  // Outside the try block, so a stream that failed midway is closed as well; it is null when
  // opening failed.
  if (stream) stream->close();
  run.alive = false;
}

}  // namespace quorix::settings
