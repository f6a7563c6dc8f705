/*
 * Turns a key string into synthetic input: the keys go down in order, then the mouse button, and
 * after the tap or hold time whatever went down is released, the mouse button first and the keys
 * in reverse. Errors thrown while pressing or releasing go to the journal, so a repeated press
 * carries on.
 */
#include <vector>

#include "app/api.h"
#include "voice/key_string.h"

namespace quorix {

void Api::_send_raw_scan_code(int scan_code, bool key_up) {
  if (ScanCodeSender* sender = scan_codes_.load()) sender->send(scan_code, key_up);
}

void Api::_press_keys(std::string_view keys_str, bool hold) {
  voice::KeyChord chord = voice::parse_key_string(keys_str);
  if (chord.empty()) return;
  SyntheticInput* input = input_.load();
  // Past this test a null input means that the chord has no use for it, which is why the calls
  // below do not check it.
  if (!input && chord.needs_facility()) return;

  // Records only what really went down: if the third of three keys throws, the first two are
  // released.
  std::vector<std::string> pressed;
  bool mouse_pressed = false;
  try {
    for (const auto& key : chord.keys) {
      if (key == voice::ISO102_KEY_NAME)
        _send_raw_scan_code(voice::ISO102_SCAN_CODE, false);
      else
        input->key_down(key);
      pressed.push_back(key);
    }
    if (chord.mouse) {
      input->mouse_down(*chord.mouse);
      mouse_pressed = true;
    }
    // Interrupted only when the controller goes away, so no key stays down past its end.
    clock_.sleep_s(hold ? HOLD_DURATION_SECONDS : TAP_DURATION_SECONDS, &_workers.stopping());
  } catch (const std::exception& e) {
    _log("[Erreur touche] '" + std::string(keys_str) + "' : " + e.what(), "error");
  }

  if (mouse_pressed) {
    try {
      input->mouse_up(*chord.mouse);
    } catch (const std::exception& e) {
      _log("[Erreur touche] Relâchement souris '" + std::string(keys_str) + "' : " + e.what(),
           "error");
    }
  }
  // Each release has its own try, so one failure does not leave the other keys down.
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
    try {
      if (*it == voice::ISO102_KEY_NAME)
        _send_raw_scan_code(voice::ISO102_SCAN_CODE, true);
      else
        input->key_up(*it);
    } catch (const std::exception& e) {
      _log("[Erreur touche] Relâchement de '" + *it + "' : " + e.what(), "error");
    }
  }
}

void Api::_press_keys_repeated(std::string_view keys_str, bool hold, std::int64_t repeat_count,
                               double repeat_delay) {
  // Zero and negative counts press once. A count of 3 gives three presses and two pauses, and a
  // stop during a pause ends the series.
  std::int64_t count = std::max<std::int64_t>(1, repeat_count);
  for (std::int64_t i = 1; i <= count; ++i) {
    _press_keys(keys_str, hold);
    if (i < count && repeat_delay > 0) {
      if (clock_.sleep_s(repeat_delay, &_workers.stopping())) return;
    }
  }
}

}  // namespace quorix
