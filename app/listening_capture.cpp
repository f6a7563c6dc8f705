/*
 * Waits for the player to press a mouse or joystick button and reports which one it was. A capture
 * call clears its stop flag, spawns a thread on input_threads_ and returns at once; the outcome
 * comes later as a mouseCaptureResult or joystickCaptureResult page call. The thread ends with a
 * result on a press, a cancel, a timeout or a failure, and silently when input_threads_ is
 * stopping. Mouse presses arrive through a hook's handler, while joystick buttons are polled
 * against their previous states.
 */
#include <map>
#include <vector>

#include "app/joystick_warmup.h"
#include "app/listening_service.h"
#include "app/listening_texts.h"
#include "support/page_script.h"
#include "support/value_conv.h"

namespace quorix {
namespace {

constexpr double CAPTURE_TIMEOUT_S = 15.0;
constexpr double MOUSE_CAPTURE_STEP_S = 0.05;
// A joystick press is noticed only if the button is down at a poll, so a longer step would miss
// more short taps. The mouse step only delays the answer, as the hook records presses between
// checks.
constexpr double JOYSTICK_CAPTURE_STEP_S = 0.02;

Json capture_failure(std::string_view reason) {
  return Json{{"ok", false}, {"reason", reason}};
}

// The name of a captured button: the three of command keys, and for a listen hotkey the side
// buttons too.
const char* mouse_button_name(MouseHookButton button, bool for_hotkey) {
  switch (button) {
    case MouseHookButton::Left:
      return "mouseleft";
    case MouseHookButton::Right:
      return "mouseright";
    case MouseHookButton::Middle:
      return "mousemiddle";
    case MouseHookButton::Back:
      // A null name makes the hook's handler ignore the press, so the capture goes on waiting.
      return for_hotkey ? "mouse4" : nullptr;
    case MouseHookButton::Forward:
      return for_hotkey ? "mouse5" : nullptr;
    default:
      return nullptr;
  }
}

// What the mouse hook's handler records for the capture thread: the first accepted button.
struct MouseCaptureRecord {
  std::mutex mutex;
  std::optional<std::string> button;  // under mutex
};

}  // namespace

Json ListeningService::capture_mouse_button(const Json& for_hotkey) {
  MouseHook* mouse_hook = mouse_hook_.load();
  if (!mouse_hook) {
    // The reply is ok even here: the failure travels as a page call, just as a result from the
    // thread would, so the page handles both in one place.
    push(page_call("mouseCaptureResult", {capture_failure("no_mouse_lib")}));
    return Json{{"ok", true}};
  }
  // Cleared here and not in the thread, so a cancel that arrives before the thread gets going is
  // not wiped out.
  mouse_capture_stop_.clear();
  const bool hotkey = truth_value(for_hotkey);
  input_threads_.spawn([this, hotkey] { mouse_capture_thread(hotkey); });
  return Json{{"ok", true}};
}

Json ListeningService::cancel_mouse_capture() {
  mouse_capture_stop_.set();
  return Json{{"ok", true}};
}

void ListeningService::mouse_capture_thread(bool for_hotkey) {
  auto push_result = [this](const Json& result) {
    push(page_call("mouseCaptureResult", {result}));
  };
  // The handler holds its own shared_ptr copy, so the record lives as long as either side needs
  // it.
  auto record = std::make_shared<MouseCaptureRecord>();
  auto recorded = [&record] {
    std::lock_guard lock(record->mutex);
    return record->button;
  };
  // Optional, so the hook can be built inside the try and removed before the final result is
  // pushed.
  std::optional<ScopedMouseHook> hook;
  try {
    hook.emplace(*mouse_hook_.load(), [record, for_hotkey](const MouseHookEvent& event) {
      if (event.action != MouseHookAction::Down) return;
      const char* name = mouse_button_name(event.button, for_hotkey);
      if (!name) return;
      std::lock_guard lock(record->mutex);
      // The first press stays: left then right within one step gives "mouseleft".
      if (!record->button) record->button = name;
    });
  } catch (const std::exception& error) {
    log(mouse_watch_failed_text(error.what()), "error");
    push_result(capture_failure("error"));
    return;
  }
  const Event& stopping = input_threads_.stopping();
  const double deadline_s = clock_.now_s() + CAPTURE_TIMEOUT_S;
  // A button recorded before the next check wins over a cancel.
  while (!recorded() && clock_.now_s() < deadline_s) {
    if (stopping.is_set()) return;  // the program is closing: no page to tell
    if (mouse_capture_stop_.is_set()) {
      push_result(capture_failure("cancelled"));
      return;
    }
    clock_.sleep_s(MOUSE_CAPTURE_STEP_S, &stopping);
  }
  hook.reset();
  // Read again after the loop, so a press that lands just as the deadline passes still succeeds
  // instead of reporting a timeout.
  if (std::optional<std::string> button = recorded())
    push_result(Json{{"ok", true}, {"button", *button}});
  else
    push_result(capture_failure("timeout"));
}

Json ListeningService::list_joysticks() {
  if (!joystick_access_->library_present()) {
    return Json{{"ok", false},
                {"error", missing_component_text(joystick_access_->library_name())},
                {"devices", Json::array()}};
  }
  Json devices = Json::array();
  for (const JoystickDeviceInfo& device : joystick_access_->get_joysticks(true))
    devices.push_back(Json{{"name", device.name}, {"num_buttons", device.num_buttons}});
  return Json{{"ok", true}, {"devices", std::move(devices)}};
}

Json ListeningService::capture_joystick_button() {
  joystick_capture_stop_.clear();
  input_threads_.spawn([this] { joystick_capture_thread(); });
  return Json{{"ok", true}};
}

Json ListeningService::cancel_joystick_capture() {
  joystick_capture_stop_.set();
  return Json{{"ok", true}};
}

void ListeningService::joystick_capture_thread() {
  auto push_result = [this](const Json& result) {
    push(page_call("joystickCaptureResult", {result}));
  };
  if (!joystick_access_->ensure_ready()) {
    push_result(capture_failure("no_joystick_lib"));
    return;
  }
  // Fixed for the whole capture: a device plugged in later is not seen.
  const std::vector<JoystickDeviceInfo> devices = joystick_access_->get_joysticks(true);
  if (devices.empty()) {
    push_result(capture_failure("no_device"));
    return;
  }
  JoystickLayer& layer = *joystick_layer_.load();
  const Event& stopping = input_threads_.stopping();
  try {
    // A stale reading in the baseline could show a held button as up, and the first poll would
    // then take it for a new press. Three pumps 0.05 s apart add about 0.15 s, and the 15 seconds
    // start only afterwards.
    for (int i = 0; i < JOYSTICK_WARMUP_PUMPS; ++i) {
      layer.pump();
      if (clock_.sleep_s(JOYSTICK_WARMUP_INTERVAL_S, &stopping)) return;
    }
    // The baseline: a button already held counts only once released and pressed again.
    std::vector<std::vector<bool>> previous;
    // The rows follow the order of `devices`, not the device ids, so the polling loop must index
    // both with the same d.
    for (const JoystickDeviceInfo& device : devices) {
      std::vector<bool> states;
      for (int b = 0; b < device.num_buttons; ++b)
        states.push_back(layer.button_pressed(device.id, b));
      previous.push_back(std::move(states));
    }
    const double deadline_s = clock_.now_s() + CAPTURE_TIMEOUT_S;
    while (clock_.now_s() < deadline_s) {
      if (stopping.is_set()) return;  // the program is closing: no page to tell
      if (joystick_capture_stop_.is_set()) {
        push_result(capture_failure("cancelled"));
        return;
      }
      layer.pump();
      for (std::size_t d = 0; d < devices.size(); ++d) {
        for (int b = 0; b < devices[d].num_buttons; ++b) {
          const bool down = layer.button_pressed(devices[d].id, b);
          // Devices are scanned in list order and buttons by number: if buttons 2 and 5 of one
          // device go down between two polls, 2 is reported.
          if (down && !previous[d][static_cast<std::size_t>(b)]) {
            const JoystickDeviceInfo& device = devices[d];
            push_result(Json{{"ok", true},
                             {"name", device.name},
                             {"guid", device.guid ? Json(*device.guid) : Json(nullptr)},
                             {"button", b}});
            return;
          }
          // Stored on releases too, which is what re-arms a button held from the start: true at
          // first, false once let go, and the next press then passes the test above.
          previous[d][static_cast<std::size_t>(b)] = down;
        }
      }
      clock_.sleep_s(JOYSTICK_CAPTURE_STEP_S, &stopping);
    }
    push_result(capture_failure("timeout"));
  } catch (const std::exception& error) {
    // An exception during warm-up, baseline or polling still ends in a result, so the page is not
    // left waiting.
    log(joystick_capture_failed_text(error.what()), "error");
    push_result(capture_failure("error"));
  }
}

}  // namespace quorix
