#include "platform/synthetic_input.h"

namespace quorix {

void SyntheticInput::key_down(std::string_view name) {
  key_down_impl(name);
  clock_.sleep_s(pause_s_);
}

void SyntheticInput::key_up(std::string_view name) {
  key_up_impl(name);
  clock_.sleep_s(pause_s_);
}

void SyntheticInput::mouse_down(MouseButton button) {
  mouse_down_impl(button);
  clock_.sleep_s(pause_s_);
}

void SyntheticInput::mouse_up(MouseButton button) {
  mouse_up_impl(button);
  clock_.sleep_s(pause_s_);
}

void ScanCodeSender::send(int scan_code, bool key_up) noexcept {
  try {
    send_impl(scan_code, key_up);
  } catch (...) {
    // The system's refusal of an event is not observable; neither is ours.
  }
}

}  // namespace quorix
