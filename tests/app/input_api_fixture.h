#pragma once
// A controller with every listening and input facility replaced by a test backend, on a clock
// whose sleeps last until the test moves the time: the poll loop, the captures and the
// download's waits then run one step at a time, as the test decides.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/test/audio/fake_audio_capture.h"
#include "platform/test/audio/scripted_speech.h"
#include "platform/test/input/fake_joystick_layer.h"
#include "platform/test/input/recording_keyboard_hook.h"
#include "platform/test/input/recording_mouse_hook.h"
#include "support/page_script.h"
#include "tests/app/api_fixture.h"
#include "tests/common/eventually.h"

namespace quorix::test {

class StepClock final : public Clock {
 public:
  explicit StepClock(double start_s) : now_s_(start_s) {}

  double now_s() const override {
    std::lock_guard lock(mutex_);
    return now_s_;
  }
  bool sleep_s(double duration_s, const Event* interrupt = nullptr) override {
    std::unique_lock lock(mutex_);
    const double until_s = now_s_ + duration_s;
    ++sleeping_;
    ++entered_;
    cv_.notify_all();
    bool interrupted = false;
    while (now_s_ < until_s) {
      if (interrupt && interrupt->is_set()) {
        interrupted = true;
        break;
      }
      cv_.wait_for(lock, std::chrono::milliseconds(1));
    }
    --sleeping_;
    cv_.notify_all();
    return interrupted;
  }
  void advance_s(double duration_s) {
    std::lock_guard lock(mutex_);
    now_s_ += duration_s;
    cv_.notify_all();
  }
  // Once a thread sleeps, moves the time by `duration_s` and waits until a thread sleeps again:
  // the sleeper has run one step of its work. False when no thread slept within `max_wait_s`.
  bool step(double duration_s, double max_wait_s = 10.0) {
    std::unique_lock lock(mutex_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(max_wait_s);
    if (!cv_.wait_until(lock, deadline, [&] { return sleeping_ > 0; })) return false;
    const std::uint64_t before = entered_;
    now_s_ += duration_s;
    cv_.notify_all();
    return cv_.wait_until(lock, deadline, [&] { return entered_ > before; });
  }
  // Waits until no thread sleeps.
  bool wait_for_no_sleeper(double max_wait_s = 10.0) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(max_wait_s),
                        [&] { return sleeping_ == 0; });
  }
  // Waits until a thread sleeps.
  bool wait_for_sleeper(double max_wait_s = 10.0) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(max_wait_s),
                        [&] { return sleeping_ > 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  double now_s_ = 0.0;
  int sleeping_ = 0;
  std::uint64_t entered_ = 0;
};

class InputApiFixture : public ApiFixture {
 protected:
  struct Facilities {
    bool keyboard = true;
    bool mouse = true;
    bool joysticks = true;
    bool audio = true;
    bool speech = true;
    bool input = true;
    HttpClient* http = nullptr;
    std::string vosk_host;
  };

  Api& make_input_api() { return make_input_api(Facilities{}); }
  Api& make_input_api(const Facilities& f, bool attach_window = true) {
    api.reset();
    ApiServices s;
    s.base_dir = dir.path();
    s.clock = &step_clock;
    s.error_log = &error_log;
    s.input = f.input ? &input : nullptr;
    s.scan_codes = &scan_codes;
    s.diagnostics = &diagnostics;
    s.exit_process = [this](int status) { exit_status = status; };
    s.start_speech_worker = false;
    s.start_daily_backup = daily_backup;
    s.keyboard_hook = f.keyboard ? &keyboard : nullptr;
    s.mouse_hook = f.mouse ? &mouse : nullptr;
    s.joysticks = f.joysticks ? &joysticks : nullptr;
    s.audio_capture = f.audio ? &audio : nullptr;
    s.speech_engine = f.speech ? &speech : nullptr;
    s.http = f.http;
    s.vosk_model_host = f.vosk_host;
    api = std::make_unique<Api>(std::move(s));
    if (attach_window) api->set_window(&window);
    return *api;
  }

  // Runs `work` (which sleeps on the clock, as a new profile id does) while moving the time.
  template <class F>
  auto while_time_moves(F&& work) {
    auto result = std::async(std::launch::async, std::forward<F>(work));
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (step_clock.wait_for_sleeper(0.001)) step_clock.advance_s(1.0);
    }
    return result.get();
  }

  // A test that failed half-way may leave a thread asleep on the clock (a key tap, a retry's
  // wait) that the controller's end waits for: the time moves until the controller is gone, so
  // that the failure is reported instead of hanging.
  void TearDown() override {
    while_time_moves([this] { api.reset(); });
  }

  // The arguments of each push of a page function, decoded.
  std::vector<Json> pushes_of(std::string_view function) const {
    std::vector<Json> out;
    for (const auto& script : window.calls_of(function)) {
      const std::size_t open = function.size() + 1;
      out.push_back(Json::parse("[" + script.substr(open, script.size() - open - 1) + "]"));
    }
    return out;
  }
  bool logged(std::string_view msg) const {
    for (const auto& [text, kind] : log_lines())
      if (text == msg) return true;
    return false;
  }
  std::size_t count_logged_prefix(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& [text, kind] : log_lines())
      if (text.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  StepClock step_clock{1'700'000'000.0};
  RecordingKeyboardHook keyboard;
  RecordingMouseHook mouse;
  FakeJoystickLayer joysticks;
  FakeAudioCapture audio;
  ScriptedSpeechEngine speech{100};
};

}  // namespace quorix::test
