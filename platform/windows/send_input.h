#pragma once
// Hardware-level input on Windows: SendInput with the keys' scan codes, so that games reading
// raw keyboard input (DirectInput, Raw Input) see them as from a keyboard, whatever the layout.
//
// Each key goes as its position's set-1 scan code with KEYEVENTF_SCANCODE, plus
// KEYEVENTF_EXTENDEDKEY for the keys sent after E0 (arrows, the navigation block, right Ctrl and
// Alt, keypad Enter and /...). The virtual-key field carries the key that the scan code means on
// the active layout: Windows ignores it beside KEYEVENTF_SCANCODE, but some systems that run
// Windows programs deliver nothing without it. Mouse buttons go as mouse input records.
//
// The system refuses input into a program that runs with higher rights than ours (UIPI)
// without telling which: SendInput still reports the events as sent.
//
// Threads: any thread; each call sends its events as one SendInput batch.
#include <memory>

#include "platform/synthetic_input.h"

namespace quorix {

class SendInputSyntheticInput final : public SyntheticInput {
 public:
  explicit SendInputSyntheticInput(Clock& clock, double pause_s = PAUSE_S)
      : SyntheticInput(clock, pause_s) {}

 protected:
  void key_down_impl(std::string_view name) override;
  void key_up_impl(std::string_view name) override;
  void mouse_down_impl(MouseButton button) override;
  void mouse_up_impl(MouseButton button) override;
};

// Raw scan codes: 1..255 as they are (86 is the 102nd key of ISO keyboards); a code with the E0
// prefix in its high byte (0xE01D, right Ctrl) goes as the extended key.
class SendInputScanCodeSender final : public ScanCodeSender {
 protected:
  void send_impl(int scan_code, bool key_up) override;
};

// The factories that the program's start-up calls. `clock` must outlive the facility.
std::unique_ptr<SyntheticInput> make_windows_synthetic_input(Clock& clock);
std::unique_ptr<ScanCodeSender> make_windows_scan_code_sender();

}  // namespace quorix
