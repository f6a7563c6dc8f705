/*
 * Turns two hotkeys into actions: the listen hotkey moves the microphone gate and is read by
 * polling, while the profile-cycle hotkey is a callback registered with the keyboard hook.
 * sync_hotkey_poll weighs the mode, the hotkey and the facilities present, then starts or stops
 * the loop thread. Each pass of the loop reads the settings again, follows the mouse buttons if
 * needed, tests the hotkey and acts on the gate. The mutex that guards the loop's stop event also
 * covers each pass, so a replaced loop and its successor cannot both act.
 */
#include "app/joystick_warmup.h"
#include "app/listening_service.h"
#include "app/listening_texts.h"
#include "input/hotkey_value.h"

namespace quorix {
namespace {

constexpr double HOTKEY_POLL_INTERVAL_S = 0.03;

bool is_key_mode(const std::string& mode) {
  return mode == "push_to_talk" || mode == "toggle_key";
}

}  // namespace

// The quorix:: prefix is required: inside the class the bare name finds this member, which takes
// no arguments, and hides the free function.
bool ListeningService::hotkey_module_available() const {
  return quorix::hotkey_module_available(listen_hotkey_.get(), keyboard_hook_.load() != nullptr,
                                         joystick_access_ && joystick_access_->library_present(),
                                         mouse_hook_.load() != nullptr);
}

std::string ListeningService::hotkey_display_label() const {
  return quorix::hotkey_display_label(listen_hotkey_.get(), kb_layout_.get());
}

std::optional<bool> ListeningService::hotkey_is_held() {
  const std::optional<std::string> hotkey = listen_hotkey_.get();
  if (!hotkey) return std::nullopt;
  // The poll loop asks about 33 times a second, nearly always for the same hotkey: it is parsed
  // again only when the value or the layout setting changed.
  const ParsedListenHotkey& parsed = hotkey_poll_parsed_.parse(*hotkey, kb_layout_.get());
  if (parsed.joystick) return joystick_access_->button_is_held(*parsed.joystick);
  // The set of held buttons is current only while the hook feeds it, so without the hook a null
  // pointer is passed instead of old presses.
  return keyboard_combination_is_held(keyboard_hook_.load(), parsed.parts,
                                      mouse_watching_.load() ? &mouse_held_ : nullptr);
}

// Tells whether a loop is wanted, not whether its thread has ended: one told to stop may still be
// finishing its sleep.
bool ListeningService::hotkey_poll_running() const {
  std::lock_guard lock(hotkey_poll_mutex_);
  return hotkey_poll_token_ != nullptr;
}

void ListeningService::sync_hotkey_poll() {
  const std::string mode = listen_mode_.get();
  const std::optional<std::string> hotkey = listen_hotkey_.get();
  const bool available = hotkey_module_available();
  const bool needed = is_key_mode(mode) && hotkey && available;

  std::lock_guard lock(hotkey_poll_mutex_);
  if (needed) {
    if (hotkey_poll_token_) return;  // the running loop reads the settings afresh every pass
    // With no press on record, a toggle key already down at the first pass counts as a new press.
    hotkey_poll_prev_held_ = false;
    if (mode == "push_to_talk") set_mic_gate_open(false);
    // Each loop captures its own event, so a stop reaches that loop even after the member points
    // to a newer one's.
    auto stop = std::make_shared<Event>();
    hotkey_poll_token_ = stop;
    if (!input_threads_.spawn([this, stop] { hotkey_poll_loop(stop); }))
      hotkey_poll_token_.reset();  // no loop runs: the next synchronisation may start one
    return;
  }
  // Nothing is joined here. The loop's sleep also watches this event, and a pass that gets the
  // mutex later returns at its first test.
  if (hotkey_poll_token_) hotkey_poll_token_->set();
  hotkey_poll_token_.reset();
  // No loop is left to open the gate, so one closed by push-to-talk would otherwise stay closed.
  set_mic_gate_open(true);
  if (is_key_mode(mode) && hotkey && !available) {
    const std::vector<HotkeyPart> parts = hotkey_check_parts(*hotkey, kb_layout_.get());
    const std::string module = joystick_hotkey_decode(hotkey) ? joystick_access_->library_name()
                               : hotkey_has_mouse_part(parts) && !mouse_hook_.load()
                                   ? MOUSE_HOOK_COMPONENT
                                   : KEYBOARD_HOOK_COMPONENT;
    log(hotkey_module_missing_text(module), "error");
  }
}

void ListeningService::hotkey_poll_loop(const std::shared_ptr<Event>& stop) {
  const bool joystick_value = joystick_hotkey_decode(listen_hotkey_.get()).has_value();
  if (joystick_value) {
    // A fresh list and a few pumps, so that the first reading is valid.
    joystick_access_->get_joysticks(true);
    for (int i = 0; i < JOYSTICK_WARMUP_PUMPS && !stop->is_set(); ++i) {
      joystick_access_->pump();
      clock_.sleep_s(JOYSTICK_WARMUP_INTERVAL_S, stop.get());
    }
  }
  bool warned = false;
  // The mouse buttons are followed only while the hotkey names one; the hook goes with the loop.
  std::optional<ScopedMouseHook> mouse_watch;
  bool mouse_warned = false;
  while (!stop->is_set() && !input_threads_.stopping().is_set()) {
    hotkey_poll_pass(*stop, joystick_value, warned, mouse_watch, mouse_warned);
    clock_.sleep_s(HOTKEY_POLL_INTERVAL_S, stop.get());
  }
  // A newer loop may already be running. Clearing the flag cannot mislead it, since each of its
  // passes sets the flag again under this mutex before testing the hotkey.
  std::lock_guard lock(hotkey_poll_mutex_);
  mouse_watching_ = false;
  mouse_watch.reset();
}

void ListeningService::watch_mouse_buttons(std::optional<ScopedMouseHook>& mouse_watch,
                                           bool& mouse_warned) {
  const std::optional<std::string> hotkey = listen_hotkey_.get();
  const bool wanted =
      hotkey && hotkey_has_mouse_part(hotkey_poll_parsed_.parse(*hotkey, kb_layout_.get()).parts);
  MouseHook* mouse_hook = mouse_hook_.load();
  if (wanted && !mouse_watch && mouse_hook) {
    // Releases that happened while no hook was installed went unseen, so an old entry could read
    // as a button held for good.
    mouse_held_.clear();
    try {
      mouse_watch.emplace(*mouse_hook,
                          [this](const MouseHookEvent& event) { mouse_held_.on_event(event); });
      mouse_warned = false;
    } catch (const std::exception& error) {
      // A failed installation leaves mouse_watch empty, so the next pass tries again; the flag
      // limits these repeated attempts to one journal line until one succeeds.
      if (!mouse_warned) {
        mouse_warned = true;
        log(mouse_watch_failed_text(error.what()), "error");
      }
    }
  } else if (!wanted && mouse_watch) {
    mouse_watch.reset();
  }
  mouse_watching_ = mouse_watch.has_value();
}

void ListeningService::hotkey_poll_pass(const Event& stop, bool joystick_value, bool& warned,
                                        std::optional<ScopedMouseHook>& mouse_watch,
                                        bool& mouse_warned) {
  std::lock_guard lock(hotkey_poll_mutex_);
  // Tested under the lock: once a synchronisation has stopped this loop, it acts no more.
  if (stop.is_set()) return;
  watch_mouse_buttons(mouse_watch, mouse_warned);
  const std::optional<bool> held = hotkey_is_held();

  if (joystick_value) {
    if (!held && !warned) {
      warned = true;
      std::vector<JoystickDeviceInfo> devices = joystick_access_->get_joysticks(true);
      std::string names;
      for (const JoystickDeviceInfo& device : devices) {
        if (!names.empty()) names += ", ";
        names += device.name;
      }
      if (names.empty()) names = NO_PAD_CONNECTED_TEXT;
      log(hotkey_pad_missing_text(hotkey_display_label(), names), "error");
    } else if (held) {
      warned = false;
    }
  }

  const std::string mode = listen_mode_.get();
  if (mode == "push_to_talk") {
    // Undeterminable opens: a lost device or facility never leaves the user mute.
    const bool wanted = held.value_or(true);
    if (wanted != mic_signal_.mic_gate_open.load()) set_mic_gate_open(wanted);
  } else if (mode == "toggle_key" && held) {
    // Acts on the press only: readings of no, yes, yes, no, yes switch the gate at the second and
    // the fifth. An undeterminable reading skips this block and keeps the last known state, so
    // yes, unknown, yes is still one press.
    if (*held && !hotkey_poll_prev_held_.load()) {
      const std::string label = hotkey_display_label();
      if (listen_loop_->listening()) {
        const bool open = !mic_signal_.mic_gate_open.load();
        set_mic_gate_open(open);
        log(toggle_key_text(open, label), "info");
      } else {
        log(toggle_key_not_listening_text(label), "info");
      }
    }
    hotkey_poll_prev_held_ = *held;
  }
}

void ListeningService::remove_profile_cycle_hotkey_locked() {
  KeyboardHook* keyboard_hook = keyboard_hook_.load();
  if (keyboard_hook && profile_cycle_hotkey_id_) {
    try {
      keyboard_hook->remove_hotkey(*profile_cycle_hotkey_id_);
    } catch (const std::exception&) {
      // Already gone: nothing to undo.
    }
  }
  profile_cycle_hotkey_id_.reset();
}

void ListeningService::register_profile_cycle_hotkey() {
  std::lock_guard lock(profile_cycle_mutex_);
  remove_profile_cycle_hotkey_locked();
  profile_cycle_hotkey_registered_.set(std::nullopt);
  KeyboardHook* keyboard_hook = keyboard_hook_.load();

  const std::optional<std::string> hotkey = profile_cycle_hotkey_.get();
  if (!hotkey || !keyboard_hook) return;
  try {
    // The callback holds its own share of the gate, so it can lock and test it even if the service
    // is gone. The mutex stays held during cycle_profile, which makes shutdown() wait for a switch
    // in progress.
    std::shared_ptr<CallbackGate> gate = profile_cycle_gate_;
    profile_cycle_hotkey_id_ = keyboard_hook->add_hotkey(*hotkey, [this, gate] {
      std::lock_guard pass(gate->mutex);
      if (gate->open) host_.cycle_profile();
    });
    profile_cycle_hotkey_registered_.set(hotkey);
  } catch (const std::exception& error) {
    log(profile_hotkey_invalid_text(error.what()), "error");
  }
}

Json ListeningService::set_profile_cycle_hotkey(const Json& key) {
  std::optional<std::string> hotkey = settings::profile_cycle_hotkey_choice(key);
  {
    std::lock_guard lock(audio_config_mutex_);
    profile_cycle_hotkey_.set(hotkey);
    persist_audio_config();
  }
  // Runs once audio_config_mutex_ is released, so the hook and the journal are not called under
  // the settings' lock.
  register_profile_cycle_hotkey();
  if (hotkey)
    log(profile_hotkey_set_text(*hotkey), "success");
  else
    log(PROFILE_HOTKEY_OFF_TEXT, "info");
  return Json{{"ok", true}, {"hotkey", hotkey ? Json(*hotkey) : Json(nullptr)}};
}

}  // namespace quorix
