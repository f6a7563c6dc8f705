/*
 * Turns key names, mouse buttons and raw scan codes into SendInput records. Named keys are looked
 * up as positions and raw codes are split into prefix and low byte; both then go through
 * send_scan_code. A press and its release are separate calls, so a caller that presses must also
 * release. Unknown names, codes out of range and events that SendInput does not accept raise
 * InputError.
 */
#include "platform/windows/send_input.h"

#include <windows.h>

#include <string>

#include "platform/key_positions.h"
#include "platform/windows/basics/wide_text.h"

namespace quorix {
namespace {

constexpr unsigned EXTENDED_PREFIX = 0xE000;

// `what` is a French noun phrase with its article, as it completes the sentence in the error
// message.
void send_events(INPUT* events, unsigned count, const char* what) {
  if (SendInput(count, events, sizeof(INPUT)) != count) {
    throw InputError(std::string("le système a refusé ") + what + " : " +
                     windows::error_text(GetLastError()));
  }
}

void send_scan_code(unsigned scan_code, bool extended, bool up) {
  INPUT event{};
  event.type = INPUT_KEYBOARD;
  // The mapping needs the prefix to tell twin keys apart: 0x1D gives left Ctrl, 0xE01D right Ctrl.
  // wScan keeps the bare 0x1D, since there the prefix travels as a flag.
  const unsigned full = scan_code | (extended ? EXTENDED_PREFIX : 0u);
  event.ki.wVk = static_cast<WORD>(MapVirtualKeyW(full, MAPVK_VSC_TO_VK_EX));
  event.ki.wScan = static_cast<WORD>(scan_code);
  event.ki.dwFlags = KEYEVENTF_SCANCODE;
  if (extended) event.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  if (up) event.ki.dwFlags |= KEYEVENTF_KEYUP;
  send_events(&event, 1, up ? "le relâchement de la touche" : "l'appui de la touche");
}

// Throws before any event goes out, so an unknown name presses nothing.
KeyPosition position_or_throw(std::string_view name) {
  std::optional<KeyPosition> position = key_position_for_name(name);
  if (!position) throw InputError("touche inconnue « " + std::string(name) + " »");
  return *position;
}

void send_button(MouseButton button, bool up) {
  // Position and movement flags stay zero, so the button acts where the pointer already is.
  INPUT event{};
  event.type = INPUT_MOUSE;
  switch (button) {
    case MouseButton::Left:
      event.mi.dwFlags = up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
      break;
    case MouseButton::Right:
      event.mi.dwFlags = up ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_RIGHTDOWN;
      break;
    case MouseButton::Middle:
      event.mi.dwFlags = up ? MOUSEEVENTF_MIDDLEUP : MOUSEEVENTF_MIDDLEDOWN;
      break;
  }
  send_events(&event, 1, up ? "le relâchement du bouton" : "l'appui du bouton");
}

}  // namespace

void SendInputSyntheticInput::key_down_impl(std::string_view name) {
  KeyPosition position = position_or_throw(name);
  send_scan_code(position.scan_code, position.extended, false);
}

void SendInputSyntheticInput::key_up_impl(std::string_view name) {
  KeyPosition position = position_or_throw(name);
  send_scan_code(position.scan_code, position.extended, true);
}

void SendInputSyntheticInput::mouse_down_impl(MouseButton button) {
  send_button(button, false);
}

void SendInputSyntheticInput::mouse_up_impl(MouseButton button) {
  send_button(button, true);
}

void SendInputScanCodeSender::send_impl(int scan_code, bool key_up) {
  // 0xE01D splits into extended and 0x1D. 0x11D has another high byte and is refused, as is
  // 0xE000, whose low byte is zero. The sign needs its own test: -8163 is 0xFFFFE01D and would
  // pass the masks as right Ctrl.
  const bool extended = (static_cast<unsigned>(scan_code) & 0xFF00u) == EXTENDED_PREFIX;
  const unsigned code = static_cast<unsigned>(scan_code) & 0xFFu;
  if (code == 0 || (!extended && scan_code > 0xFF) || scan_code < 0) {
    throw InputError("code de touche hors limites : " + std::to_string(scan_code));
  }
  send_scan_code(code, extended, key_up);
}

// The pause keeps the constructor's default, PAUSE_S.
std::unique_ptr<SyntheticInput> make_windows_synthetic_input(Clock& clock) {
  return std::make_unique<SendInputSyntheticInput>(clock);
}

std::unique_ptr<ScanCodeSender> make_windows_scan_code_sender() {
  return std::make_unique<SendInputScanCodeSender>();
}

}  // namespace quorix
