/*
 * Turns key, mouse and scan-code calls into timed text entries in an InputRecorder. The impl
 * methods of RecordingInput and RecordingScanCodes build the text and pass it to record(). A
 * failure armed beforehand makes one matching call throw instead, and that call leaves no entry.
 * The armed failures and the event list have separate mutexes.
 */
#include "platform/test/recording_input.h"

namespace quorix {

std::string mouse_button_name(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return "left";
    case MouseButton::Right:
      return "right";
    case MouseButton::Middle:
      return "middle";
  }
  // Reached only by a value that is none of the cases above.
  return "?";
}

void InputRecorder::record(std::string what) {
  // Read before the lock, so waiting for another thread does not shift the time.
  double at = clock_.now_s();
  std::lock_guard lock(mutex_);
  events_.push_back({std::move(what), at});
}

std::vector<InputEvent> InputRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> InputRecorder::names() const {
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  for (const auto& e : events_) out.push_back(e.what);
  return out;
}

void InputRecorder::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void RecordingInput::fail_down(const std::string& name) {
  std::lock_guard lock(mutex_);
  // The names form a set: arming one twice before its key_down still gives a single refusal.
  fail_down_.insert(name);
}

void RecordingInput::fail_up(const std::string& name) {
  std::lock_guard lock(mutex_);
  fail_up_.insert(name);
}

void RecordingInput::fail_mouse_up() {
  std::lock_guard lock(mutex_);
  fail_mouse_up_ = true;
}

void RecordingInput::key_down_impl(std::string_view name) {
  {
    std::lock_guard lock(mutex_);
    // erase() returns 1 for an armed name, which tests and disarms it in one step.
    if (fail_down_.erase(std::string(name))) throw InputError("refused " + std::string(name));
  }
  recorder_.record("down " + std::string(name));
}

void RecordingInput::key_up_impl(std::string_view name) {
  {
    std::lock_guard lock(mutex_);
    if (fail_up_.erase(std::string(name))) throw InputError("refused " + std::string(name));
  }
  recorder_.record("up " + std::string(name));
}

void RecordingInput::mouse_down_impl(MouseButton button) {
  recorder_.record("mouse_down " + mouse_button_name(button));
}

void RecordingInput::mouse_up_impl(MouseButton button) {
  {
    std::lock_guard lock(mutex_);
    if (fail_mouse_up_) {
      // Disarmed before the throw, so the next release is recorded.
      fail_mouse_up_ = false;
      throw InputError("refused mouse");
    }
  }
  recorder_.record("mouse_up " + mouse_button_name(button));
}

void RecordingScanCodes::send_impl(int scan_code, bool key_up) {
  recorder_.record("scan " + std::to_string(scan_code) + (key_up ? " up" : " down"));
}

}  // namespace quorix
