#pragma once
// Hardware-level input for the game.
//
// SyntheticInput presses keys named by their physical position (US QWERTY labels: "q" is the
// key that an AZERTY keyboard labels A) and mouse buttons; each call is followed by a short
// pause, as games miss events that come too close together. ScanCodeSender sends one raw
// scan code, for the keys that have no name (the 102nd key of ISO keyboards).
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace quorix {

enum class MouseButton { Left, Right, Middle };

// A failed input operation; what() is the text that the program logs.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SyntheticInput {
 public:
  static constexpr double PAUSE_S = 0.02;

  // `clock` times the pause after each call and must outlive the facility.
  explicit SyntheticInput(Clock& clock, double pause_s = PAUSE_S)
      : clock_(clock), pause_s_(pause_s) {}
  virtual ~SyntheticInput() = default;

  // Each throws InputError on failure (an unknown name included); the pause follows success.
  void key_down(std::string_view name);
  void key_up(std::string_view name);
  void mouse_down(MouseButton button);
  void mouse_up(MouseButton button);

 protected:
  virtual void key_down_impl(std::string_view name) = 0;
  virtual void key_up_impl(std::string_view name) = 0;
  virtual void mouse_down_impl(MouseButton button) = 0;
  virtual void mouse_up_impl(MouseButton button) = 0;

 private:
  Clock& clock_;
  double pause_s_ = PAUSE_S;
};

class ScanCodeSender {
 public:
  virtual ~ScanCodeSender() = default;
  // Sends the press or release of one scan code. Failures are not detected.
  void send(int scan_code, bool key_up) noexcept;

 protected:
  virtual void send_impl(int scan_code, bool key_up) = 0;
};

}  // namespace quorix
