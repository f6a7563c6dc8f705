// The keys and mouse buttons of a command, pressed through the synthetic-input facility, and
// the panel's key test: a command's keys pressed once after a countdown.
#include <algorithm>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "app/dispatch_service.h"
#include "app/dispatch_texts.h"
#include "platform/speech_recognizer.h"
#include "settings/command_editing.h"
#include "support/page_script.h"
#include "voice/command_list.h"
#include "voice/key_names.h"
#include "voice/key_string.h"

namespace quorix {
namespace {

Json key_test_refusal(const std::string& error) {
  return Json{{"ok", false}, {"error", error}};
}

std::string key_test_text(const Json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Loads the pointer on each call; with no sender the code is dropped and no exception is thrown.
void DispatchService::send_raw_scan_code(int scan_code, bool key_up) {
  if (ScanCodeSender* sender = scan_codes_.load()) sender->send(scan_code, key_up);
}

// Presses the chord's keys in order, then its mouse button, waits, and releases in the opposite
// order: for keys A, B and a button, down A, B, button, then up button, B, A. An exception while
// pressing is logged and falls through to the releases, so what went down before it still gets its
// release.
void DispatchService::press_keys(std::string_view keys_str, bool hold) {
  voice::KeyChord chord = voice::parse_key_string(keys_str);
  if (chord.empty()) return;
  // Loaded once, so a set_input during the wait cannot send the releases to another facility than
  // the presses.
  SyntheticInput* input = input_.load();
  if (!input && chord.needs_facility()) return;

  std::vector<std::string> pressed;
  bool mouse_pressed = false;
  try {
    for (const auto& key : chord.keys) {
      if (key == voice::ISO102_KEY_NAME)
        send_raw_scan_code(voice::ISO102_SCAN_CODE, false);
      else
        input->key_down(key);
      // Recorded after the press returned: a key whose press threw is not released below.
      pressed.push_back(key);
    }
    if (chord.mouse) {
      input->mouse_down(*chord.mouse);
      mouse_pressed = true;
    }
    // Interrupted only when the controller goes away, so no key stays down past its end.
    clock_.sleep_s(hold ? HOLD_DURATION_SECONDS : TAP_DURATION_SECONDS, &workers_.stopping());
  } catch (const std::exception& e) {
    host_.log(key_press_failed_text(keys_str, e.what()), "error");
  }

  if (mouse_pressed) {
    try {
      input->mouse_up(*chord.mouse);
    } catch (const std::exception& e) {
      host_.log(mouse_release_failed_text(keys_str, e.what()), "error");
    }
  }
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
    // Each release has its own try, so one failure does not skip the remaining keys.
    try {
      if (*it == voice::ISO102_KEY_NAME)
        send_raw_scan_code(voice::ISO102_SCAN_CODE, true);
      else
        input->key_up(*it);
    } catch (const std::exception& e) {
      host_.log(key_release_failed_text(*it, e.what()), "error");
    }
  }
}

void DispatchService::press_keys_repeated(std::string_view keys_str, bool hold,
                                          std::int64_t repeat_count, double repeat_delay) {
  // Zero or a negative count still presses once. For a tap with count 3 and delay 0.5, the run
  // takes about 3 x 0.05 + 2 x 0.5 = 1.15 s, since no delay follows the last press.
  std::int64_t count = std::max<std::int64_t>(1, repeat_count);
  for (std::int64_t i = 1; i <= count; ++i) {
    press_keys(keys_str, hold);
    if (i < count && repeat_delay > 0) {
      if (clock_.sleep_s(repeat_delay, &workers_.stopping())) return;
    }
  }
}

Json DispatchService::test_command(const Json& index) {
  auto snapshot = commands_.snapshot();
  const auto pos = settings::resolve_index(index, snapshot->items.size());
  if (!pos || voice::is_title_item(snapshot->items[*pos]))
    return key_test_refusal(KEY_TEST_NOT_FOUND_TEXT);
  // A copy, because the countdown's thread uses the item after this call has returned; an edit
  // meanwhile does not change what is pressed.
  const Json item = snapshot->items[*pos];
  const std::string keys = key_test_text(item, "keys");
  const voice::KeyChord chord = voice::parse_key_string(keys);
  if (chord.empty()) return key_test_refusal(KEY_TEST_NO_KEYS_TEXT);
  const voice::KeyStringCheck check = voice::check_key_string(keys, voice::KeyUse::Command);
  if (!check.unknown.empty())
    return key_test_refusal(key_test_unknown_keys_text(voice::key_check_message(check)));
  if (chord.needs_facility() && !input_.load())
    return key_test_refusal(
        key_test_no_input_text(missing_component_text(SYNTHETIC_INPUT_COMPONENT)));
  // A new test replaces the one still counting down.
  const std::uint64_t test = ++command_test_generation_;
  const std::size_t at = *pos;
  const voice::Command command = std::get<voice::Command>(voice::typed_item(item));
  workers_.after_s(clock_, COMMAND_TEST_DELAY_S, [this, test, item, command, at] {
    // If tests 5 and 6 start in turn, the first countdown ends to find 6 and returns without
    // pressing.
    if (command_test_generation_.load() != test) return;
    // Goes straight to the key press, so a test neither checks nor starts the phrase's cooldown.
    press_command_keys(command);
    host_.log(key_test_done_text(key_test_text(item, "phrase"), key_test_text(item, "keys")),
              "success");
    panel_.push(page_call("commandTestDone", {at}));
  });
  return Json{{"ok", true}, {"delay", COMMAND_TEST_DELAY_S}};
}

// Answers ok even with no test counting down. The countdown is not cut short: it runs out, finds a
// different number and does nothing.
Json DispatchService::cancel_command_test() {
  ++command_test_generation_;
  return Json{{"ok", true}};
}

}  // namespace quorix
