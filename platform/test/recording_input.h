#pragma once
// Synthetic input for tests: every key, button and scan-code event is recorded, in one list
// shared by the facility and the raw sender so that their relative order shows.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/synthetic_input.h"

namespace quorix {

struct InputEvent {
  std::string what;   // "down a", "up a", "mouse_down left", "mouse_up left", "scan 86 down"/"up"
  double at_s = 0.0;  // the clock's time when the event was sent
};

class InputRecorder {
 public:
  explicit InputRecorder(Clock& clock) : clock_(clock) {}
  void record(std::string what);
  std::vector<InputEvent> events() const;
  std::vector<std::string> names() const;  // just the `what` of each event
  void clear();

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<InputEvent> events_;
};

class RecordingInput final : public SyntheticInput {
 public:
  RecordingInput(Clock& clock, InputRecorder& recorder)
      : SyntheticInput(clock), recorder_(recorder) {}
  // The next key_down (or key_up) of `name` throws InputError("refused {name}").
  void fail_down(const std::string& name);
  void fail_up(const std::string& name);
  void fail_mouse_up();

 protected:
  void key_down_impl(std::string_view name) override;
  void key_up_impl(std::string_view name) override;
  void mouse_down_impl(MouseButton button) override;
  void mouse_up_impl(MouseButton button) override;

 private:
  InputRecorder& recorder_;
  std::mutex mutex_;
  std::set<std::string> fail_down_, fail_up_;
  bool fail_mouse_up_ = false;
};

class RecordingScanCodes final : public ScanCodeSender {
 public:
  explicit RecordingScanCodes(InputRecorder& recorder) : recorder_(recorder) {}

 protected:
  void send_impl(int scan_code, bool key_up) override;

 private:
  InputRecorder& recorder_;
};

std::string mouse_button_name(MouseButton button);

}  // namespace quorix
