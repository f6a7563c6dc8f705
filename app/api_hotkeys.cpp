/*
 * Follows two hotkeys in different ways: the listen hotkey is polled by a thread that moves the
 * microphone gate, while the profile cycle hotkey is registered with the keyboard hook and
 * answered by a callback. _sync_hotkey_poll starts or ends the loop according to the mode, the
 * hotkey and the components present. _hotkey_poll_mutex guards the loop's stop token and each
 * pass, so a stopped loop cannot move the gate after a synchronisation has opened it. The profile
 * hotkey has its own mutex, plus a gate shared with its callback.
 */
#include "app/api.h"
#include "app/joystick_warmup.h"
#include "input/hotkey_value.h"

namespace quorix {
namespace {

constexpr double HOTKEY_POLL_INTERVAL_S = 0.03;

// Only these two modes need the poll loop; in any other mode the synchronisation leaves the gate
// open.
bool is_key_mode(const std::string& mode) {
  return mode == "push_to_talk" || mode == "toggle_key";
}

}  // namespace

bool Api::_hotkey_module_available() const {
  return hotkey_module_available(listen_hotkey_.get(), keyboard_hook_.load() != nullptr,
                                 _joystick_access && _joystick_access->library_present(),
                                 mouse_hook_.load() != nullptr);
}

std::string Api::_hotkey_display_label() const {
  return hotkey_display_label(listen_hotkey_.get(), kb_layout_.get());
}

// Three answers: held, not held, and nullopt when there is no hotkey or its state cannot be
// determined. The poll pass treats the last one differently for each mode.
std::optional<bool> Api::_hotkey_is_held() {
  const std::optional<std::string> hotkey = listen_hotkey_.get();
  if (!hotkey) return std::nullopt;
  // The poll loop asks about 33 times a second, nearly always for the same hotkey: it is parsed
  // again only when the value or the layout setting changed.
  const ParsedListenHotkey& parsed = _hotkey_poll_parsed.parse(*hotkey, kb_layout_.get());
  if (parsed.joystick) return _joystick_access->button_is_held(*parsed.joystick);
  // The recorded mouse buttons are passed only while the hook feeds them; without it they could be
  // out of date.
  return keyboard_combination_is_held(keyboard_hook_.load(), parsed.parts,
                                      _mouse_watching.load() ? &_mouse_held : nullptr);
}

bool Api::hotkey_poll_running() const {
  std::lock_guard lock(_hotkey_poll_mutex);
  return _hotkey_poll_token != nullptr;
}

void Api::_sync_hotkey_poll() {
  const std::string mode = listen_mode_.get();
  const std::optional<std::string> hotkey = listen_hotkey_.get();
  const bool available = _hotkey_module_available();
  const bool needed = is_key_mode(mode) && hotkey && available;

  std::lock_guard lock(_hotkey_poll_mutex);
  if (needed) {
    if (_hotkey_poll_token) return;  // the running loop reads the settings afresh every pass
    // Starting from false, a toggle key already down at the first pass counts as a new press.
    _hotkey_poll_prev_held = false;
    // Push-to-talk starts muted, until a pass finds the key held.
    if (mode == "push_to_talk") _set_mic_gate(false);
    // Each loop gets a token of its own, so stopping one loop cannot stop another started just
    // after it.
    auto stop = std::make_shared<Event>();
    _hotkey_poll_token = stop;
    if (!_input_threads.spawn([this, stop] { _hotkey_poll_loop(stop); }))
      _hotkey_poll_token.reset();  // no loop runs: the next synchronisation may start one
    return;
  }
  if (_hotkey_poll_token) _hotkey_poll_token->set();
  _hotkey_poll_token.reset();
  // With no loop left to move the gate it must end open, or a gate closed by a released key would
  // keep the user mute.
  _set_mic_gate(true);
  if (is_key_mode(mode) && hotkey && !available) {
    const std::vector<HotkeyPart> parts = hotkey_check_parts(*hotkey, kb_layout_.get());
    // The joystick is tested first, then the mouse. For a hotkey mixing a mouse button and keys,
    // the mouse hook is named if it is missing, otherwise the keyboard hook.
    const std::string module = joystick_hotkey_decode(hotkey) ? _joystick_access->library_name()
                               : hotkey_has_mouse_part(parts) && !mouse_hook_.load()
                                   ? MOUSE_HOOK_COMPONENT
                                   : KEYBOARD_HOOK_COMPONENT;
    _log("[Erreur] Le module '" + module +
             "' est manquant : la touche/le bouton d'activation vocale ne peut pas être surveillé.",
         "error");
  }
}

void Api::_hotkey_poll_loop(const std::shared_ptr<Event>& stop) {
  const bool joystick_value = joystick_hotkey_decode(listen_hotkey_.get()).has_value();
  if (joystick_value) {
    // A fresh list and a few pumps, so that the first reading is valid.
    _joystick_access->get_joysticks(true);
    for (int i = 0; i < JOYSTICK_WARMUP_PUMPS && !stop->is_set(); ++i) {
      _joystick_access->pump();
      clock_.sleep_s(JOYSTICK_WARMUP_INTERVAL_S, stop.get());
    }
  }
  bool warned = false;
  // The mouse buttons are followed only while the hotkey names one; the hook goes with the loop.
  std::optional<ScopedMouseHook> mouse_watch;
  bool mouse_warned = false;
  while (!stop->is_set() && !_input_threads.stopping().is_set()) {
    _hotkey_poll_pass(*stop, joystick_value, warned, mouse_watch, mouse_warned);
    clock_.sleep_s(HOTKEY_POLL_INTERVAL_S, stop.get());
  }
  // A newer loop may already be running. The lock keeps this cleanup out of its passes, and each
  // pass sets _mouse_watching again before it reads the hotkey.
  std::lock_guard lock(_hotkey_poll_mutex);
  _mouse_watching = false;
  mouse_watch.reset();
}

// Installs or removes the mouse hook to suit the current hotkey. Called at the start of each pass
// with _hotkey_poll_mutex held, because the reading that follows depends on _mouse_watching.
void Api::_watch_mouse_buttons(std::optional<ScopedMouseHook>& mouse_watch, bool& mouse_warned) {
  const std::optional<std::string> hotkey = listen_hotkey_.get();
  const bool wanted =
      hotkey && hotkey_has_mouse_part(_hotkey_poll_parsed.parse(*hotkey, kb_layout_.get()).parts);
  MouseHook* mouse_hook = mouse_hook_.load();
  if (wanted && !mouse_watch && mouse_hook) {
    // Emptied before the hook starts, so a button whose release went unseen after an earlier watch
    // does not count as held.
    _mouse_held.clear();
    try {
      mouse_watch.emplace(*mouse_hook,
                          [this](const MouseHookEvent& event) { _mouse_held.on_event(event); });
      mouse_warned = false;
    } catch (const std::exception& error) {
      // A failed installation is tried again at the next pass, about 33 times a second, so the
      // error is logged once until an installation succeeds.
      if (!mouse_warned) {
        mouse_warned = true;
        _log(std::string("[Erreur souris] Détection impossible : ") + error.what(), "error");
      }
    }
  } else if (!wanted && mouse_watch) {
    mouse_watch.reset();
  }
  _mouse_watching = mouse_watch.has_value();
}

void Api::_hotkey_poll_pass(const Event& stop, bool joystick_value, bool& warned,
                            std::optional<ScopedMouseHook>& mouse_watch, bool& mouse_warned) {
  std::lock_guard lock(_hotkey_poll_mutex);
  // Tested under the lock: once a synchronisation has stopped this loop, it acts no more.
  if (stop.is_set()) return;
  _watch_mouse_buttons(mouse_watch, mouse_warned);
  const std::optional<bool> held = _hotkey_is_held();

  if (joystick_value) {
    if (!held && !warned) {
      warned = true;
      std::vector<JoystickDeviceInfo> devices = _joystick_access->get_joysticks(true);
      std::string names;
      for (const JoystickDeviceInfo& device : devices) {
        if (!names.empty()) names += ", ";
        names += device.name;
      }
      if (names.empty()) names = "aucune manette détectée";
      _log("[Avertissement] Le bouton joystick configuré (" + _hotkey_display_label() +
               ") est introuvable parmi les manettes actuellement connectées (" + names +
               "). Vérifie qu'elle est bien branchée, ou réassigne le bouton.",
           "error");
    } else if (held) {
      // Any reading, pressed or not, rearms the warning for the next time the button cannot be
      // found.
      warned = false;
    }
  }

  const std::string mode = listen_mode_.get();
  if (mode == "push_to_talk") {
    // Undeterminable opens: a lost device or facility never leaves the user mute.
    const bool wanted = held.value_or(true);
    // The gate is set only when it differs from the wish, not at every pass.
    if (wanted != _mic_signal.mic_gate_open.load()) _set_mic_gate(wanted);
  } else if (mode == "toggle_key" && held) {
    // Acts on the press alone: readings of up, down, down, up, down toggle at the second and the
    // fifth. The press is recorded even when listening is off, so a key kept down while listening
    // starts does not toggle. An undeterminable reading leaves the recorded state alone.
    if (*held && !_hotkey_poll_prev_held.load()) {
      const std::string label = _hotkey_display_label();
      if (_listen_loop->listening()) {
        const bool open = !_mic_signal.mic_gate_open.load();
        _set_mic_gate(open);
        _log(open ? "Micro activé 🎙 (touche bascule « " + label + " »)."
                  : "Micro coupé 🔇 (touche bascule « " + label + " »).",
             "info");
      } else {
        _log("Touche bascule (« " + label +
                 " ») pressée, mais l'écoute n'est pas engagée. Clique d'abord sur « Engager "
                 "l'écoute ».",
             "info");
      }
    }
    _hotkey_poll_prev_held = *held;
  }
}

// The caller must hold _profile_cycle_mutex. The id is forgotten even when the removal throws, so
// it is not removed twice.
void Api::_remove_profile_cycle_hotkey_locked() {
  KeyboardHook* keyboard_hook = keyboard_hook_.load();
  if (keyboard_hook && _profile_cycle_hotkey_id) {
    try {
      keyboard_hook->remove_hotkey(*_profile_cycle_hotkey_id);
    } catch (const std::exception&) {
      // Already gone: nothing to undo.
    }
  }
  _profile_cycle_hotkey_id.reset();
}

void Api::_register_profile_cycle_hotkey() {
  std::lock_guard lock(_profile_cycle_mutex);
  _remove_profile_cycle_hotkey_locked();
  // Holds the hotkey really in force, as opposed to the one chosen: it stays empty without a hook
  // or when the hook refuses the combination.
  _profile_cycle_hotkey_registered.set(std::nullopt);
  KeyboardHook* keyboard_hook = keyboard_hook_.load();

  const std::optional<std::string> hotkey = profile_cycle_hotkey_.get();
  if (!hotkey || !keyboard_hook) return;
  try {
    // The callback shares ownership of the gate, so its mutex outlives this object if need be, and
    // it touches this object only while the gate is open.
    std::shared_ptr<HotkeyCallbackGate> gate = _profile_cycle_gate;
    _profile_cycle_hotkey_id = keyboard_hook->add_hotkey(*hotkey, [this, gate] {
      std::lock_guard pass(gate->mutex);
      if (gate->open) _profiles.cycle();
    });
    _profile_cycle_hotkey_registered.set(hotkey);
  } catch (const std::exception& error) {
    _log(std::string("[Erreur] Raccourci de changement de profil invalide : ") + error.what(),
         "error");
  }
}

Json Api::set_profile_cycle_hotkey(const Json& key) {
  std::optional<std::string> hotkey = settings::profile_cycle_hotkey_choice(key);
  {
    // Setting and file change under one lock, released before the registration takes its own
    // mutex.
    std::lock_guard lock(_audio_config_mutex);
    profile_cycle_hotkey_.set(hotkey);
    _persist_audio_config();
  }
  _register_profile_cycle_hotkey();
  if (hotkey)
    _log("Raccourci de changement de profil défini : " + *hotkey + ".", "success");
  else
    _log("Raccourci de changement de profil désactivé.", "info");
  return Json{{"ok", true}, {"hotkey", hotkey ? Json(*hotkey) : Json(nullptr)}};
}

}  // namespace quorix
