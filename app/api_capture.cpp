/*
 * Lets the page learn which mouse or joystick button the player presses. A capture call starts a
 * thread and answers at once; the result arrives later through mouseCaptureResult or
 * joystickCaptureResult. The cancel calls only set an event that the thread checks between waits.
 * A capture ends with a button or a reason for failure, except when the program closes: the thread
 * then leaves without a word.
 */
#include <map>
#include <vector>

#include "app/api.h"
#include "app/joystick_warmup.h"
#include "support/page_script.h"
#include "support/value_conv.h"

namespace quorix {
namespace {

constexpr double CAPTURE_TIMEOUT_S = 15.0;
// The mouse hook records presses as they come, so this step only sets how late the result is
// noticed. Joystick buttons are read by polling, so a press that begins and ends between two
// readings is missed, hence the shorter step below.
constexpr double MOUSE_CAPTURE_STEP_S = 0.05;
constexpr double JOYSTICK_CAPTURE_STEP_S = 0.02;

Json capture_failure(std::string_view reason) {
  return Json{{"ok", false}, {"reason", reason}};
}

// The name of a captured button: the three of command keys, and for a listen hotkey the side
// buttons too.
const char* mouse_button_name(MouseHookButton button, bool for_hotkey) {
  // A null name means the button is not accepted, and the capture keeps waiting. Back, for
  // example, gives "mouse4" for a listen hotkey and null for a command key.
  switch (button) {
    case MouseHookButton::Left:
      return "mouseleft";
    case MouseHookButton::Right:
      return "mouseright";
    case MouseHookButton::Middle:
      return "mousemiddle";
    case MouseHookButton::Back:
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

Json Api::capture_mouse_button(const Json& for_hotkey) {
  MouseHook* mouse_hook = mouse_hook_.load();
  if (!mouse_hook) {
    // The reason travels in the pushed result, while the answer's ok only says the request was
    // taken.
    _push(page_call("mouseCaptureResult", {capture_failure("no_mouse_lib")}));
    return Json{{"ok", true}};
  }
  // Cleared before the thread starts. Clearing it inside the thread could wipe out a cancel sent
  // right after this call.
  _mouse_capture_stop.clear();
  const bool hotkey = truth_value(for_hotkey);
  _input_threads.spawn([this, hotkey] { _mouse_capture_thread(hotkey); });
  return Json{{"ok", true}};
}

Json Api::cancel_mouse_capture() {
  _mouse_capture_stop.set();
  return Json{{"ok", true}};
}

void Api::_mouse_capture_thread(bool for_hotkey) {
  auto push = [this](const Json& result) { _push(page_call("mouseCaptureResult", {result})); };
  // Shared with the hook's handler, which keeps its own reference, so the record lives as long as
  // either side uses it.
  auto record = std::make_shared<MouseCaptureRecord>();
  auto recorded = [&record] {
    std::lock_guard lock(record->mutex);
    return record->button;
  };
  // An optional lets the hook be created inside the try, outlive it, and be removed before the
  // final reading. An early return removes it too.
  std::optional<ScopedMouseHook> hook;
  try {
    hook.emplace(*mouse_hook_.load(), [record, for_hotkey](const MouseHookEvent& event) {
      if (event.action != MouseHookAction::Down) return;
      const char* name = mouse_button_name(event.button, for_hotkey);
      if (!name) return;
      std::lock_guard lock(record->mutex);
      // The first press stands: another one arriving before the next check does not replace it.
      if (!record->button) record->button = name;
    });
  } catch (const std::exception& error) {
    _log(std::string("[Erreur souris] Détection impossible : ") + error.what(), "error");
    push(capture_failure("error"));
    return;
  }
  const Event& stopping = _input_threads.stopping();
  const double deadline_s = clock_.now_s() + CAPTURE_TIMEOUT_S;
  // A button recorded before the next check wins over a cancel.
  while (!recorded() && clock_.now_s() < deadline_s) {
    if (stopping.is_set()) return;  // the program is closing: no page to tell
    if (_mouse_capture_stop.is_set()) {
      push(capture_failure("cancelled"));
      return;
    }
    clock_.sleep_s(MOUSE_CAPTURE_STEP_S, &stopping);
  }
  // The hook goes first and the record is read afterwards, so a press that slipped in after the
  // loop's last check still counts instead of ending as a timeout.
  hook.reset();
  if (std::optional<std::string> button = recorded())
    push(Json{{"ok", true}, {"button", *button}});
  else
    push(capture_failure("timeout"));
}

Json Api::list_joysticks() {
  if (!_joystick_access->library_present()) {
    // The empty devices array keeps the answer's shape the same as on success.
    return Json{{"ok", false},
                {"error", missing_component_text(_joystick_access->library_name())},
                {"devices", Json::array()}};
  }
  Json devices = Json::array();
  for (const JoystickDeviceInfo& device : _joystick_access->get_joysticks(true))
    devices.push_back(Json{{"name", device.name}, {"num_buttons", device.num_buttons}});
  return Json{{"ok", true}, {"devices", std::move(devices)}};
}

Json Api::capture_joystick_button() {
  _joystick_capture_stop.clear();
  _input_threads.spawn([this] { _joystick_capture_thread(); });
  return Json{{"ok", true}};
}

Json Api::cancel_joystick_capture() {
  _joystick_capture_stop.set();
  return Json{{"ok", true}};
}

void Api::_joystick_capture_thread() {
  auto push = [this](const Json& result) { _push(page_call("joystickCaptureResult", {result})); };
  // Has to succeed before the layer pointer is dereferenced below.
  if (!_joystick_access->ensure_ready()) {
    push(capture_failure("no_joystick_lib"));
    return;
  }
  // Fixed for the whole capture: a device plugged in later is not seen.
  const std::vector<JoystickDeviceInfo> devices = _joystick_access->get_joysticks(true);
  if (devices.empty()) {
    push(capture_failure("no_device"));
    return;
  }
  JoystickLayer& layer = *joystick_layer_.load();
  const Event& stopping = _input_threads.stopping();
  try {
    for (int i = 0; i < JOYSTICK_WARMUP_PUMPS; ++i) {
      layer.pump();
      // A true result means the program is closing, so the thread leaves without telling the page.
      if (clock_.sleep_s(JOYSTICK_WARMUP_INTERVAL_S, &stopping)) return;
    }
    // The baseline: a button already held counts only once released and pressed again.
    std::vector<std::vector<bool>> previous;
    for (const JoystickDeviceInfo& device : devices) {
      std::vector<bool> states;
      for (int b = 0; b < device.num_buttons; ++b)
        states.push_back(layer.button_pressed(device.id, b));
      previous.push_back(std::move(states));
    }
    // The limit starts after the warm-up and the baseline, so these do not eat into the player's
    // time.
    const double deadline_s = clock_.now_s() + CAPTURE_TIMEOUT_S;
    while (clock_.now_s() < deadline_s) {
      if (stopping.is_set()) return;  // the program is closing: no page to tell
      if (_joystick_capture_stop.is_set()) {
        push(capture_failure("cancelled"));
        return;
      }
      layer.pump();
      for (std::size_t d = 0; d < devices.size(); ++d) {
        for (int b = 0; b < devices[d].num_buttons; ++b) {
          const bool down = layer.button_pressed(devices[d].id, b);
          // Only a change from up to down counts. A button held at the start has previous true and
          // is ignored; its release stores false, and the next press is reported. If two buttons
          // go down in the same sweep, the earlier device wins, then the lower button number.
          if (down && !previous[d][static_cast<std::size_t>(b)]) {
            const JoystickDeviceInfo& device = devices[d];
            push(Json{{"ok", true},
                      {"name", device.name},
                      {"guid", device.guid ? Json(*device.guid) : Json(nullptr)},
                      {"button", b}});
            return;
          }
          previous[d][static_cast<std::size_t>(b)] = down;
        }
      }
      clock_.sleep_s(JOYSTICK_CAPTURE_STEP_S, &stopping);
    }
    push(capture_failure("timeout"));
  } catch (const std::exception& error) {
    _log(std::string("[Erreur joystick] ") + error.what(), "error");
    push(capture_failure("error"));
  }
}

}  // namespace quorix
