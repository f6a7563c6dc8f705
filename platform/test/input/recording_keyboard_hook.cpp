/*
 * Holds the key state and hotkeys that a test sets up, and answers the facility's calls from them
 * while logging each as text. Names and scan codes are separate sets: pressing a key by name does
 * not press any scan code. Hotkeys are compared in parsed form, both for refusing and for firing.
 * One mutex guards all of it, but callbacks run after it is released.
 */
#include "platform/test/input/recording_keyboard_hook.h"

#include <algorithm>

namespace quorix {

void RecordingKeyboardHook::press(const std::string& name) {
  std::lock_guard lock(mutex_);
  // A set, not a count: two presses are undone by one release.
  pressed_.insert(name);
}

void RecordingKeyboardHook::release(const std::string& name) {
  std::lock_guard lock(mutex_);
  pressed_.erase(name);
}

void RecordingKeyboardHook::press_scan_code(int scan_code) {
  std::lock_guard lock(mutex_);
  pressed_scan_codes_.insert(scan_code);
}

void RecordingKeyboardHook::release_scan_code(int scan_code) {
  std::lock_guard lock(mutex_);
  pressed_scan_codes_.erase(scan_code);
}

void RecordingKeyboardHook::make_unknown(const std::string& name) {
  std::lock_guard lock(mutex_);
  unknown_.insert(name);
}

void RecordingKeyboardHook::refuse_hotkey(const std::string& hotkey) {
  HotkeySpec combo = parse_hotkey(hotkey);
  std::lock_guard lock(mutex_);
  refused_.push_back(combo);
}

int RecordingKeyboardHook::fire(const std::string& hotkey) {
  HotkeySpec combo = parse_hotkey(hotkey);
  // The callbacks are copied out first, so one of them may add or remove hotkeys without deadlock
  // or disturbing the loop over the map. A hotkey removed by an earlier callback of the same
  // firing still runs.
  std::vector<Callback> to_run;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, registration] : hotkeys_) {
      if (registration.combo == combo) to_run.push_back(registration.callback);
    }
  }
  for (const Callback& callback : to_run) callback();
  return static_cast<int>(to_run.size());
}

std::vector<std::string> RecordingKeyboardHook::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, registration] : hotkeys_) out.push_back(hotkey_text(registration.combo));
  return out;
}

std::vector<std::string> RecordingKeyboardHook::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordingKeyboardHook::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

bool RecordingKeyboardHook::is_pressed_impl(std::string_view name) {
  std::lock_guard lock(mutex_);
  // Logged before the check, so asking for an unknown key leaves its trace although it throws.
  calls_.push_back("name " + std::string(name));
  if (unknown_.count(std::string(name)) != 0) {
    throw InputError("touche inconnue « " + std::string(name) + " »");
  }
  return pressed_.count(std::string(name)) != 0;
}

bool RecordingKeyboardHook::is_scan_code_pressed_impl(int scan_code) {
  std::lock_guard lock(mutex_);
  calls_.push_back("scan " + std::to_string(scan_code));
  return pressed_scan_codes_.count(scan_code) != 0;
}

void RecordingKeyboardHook::add_hotkey_impl(HotkeyId id, const HotkeySpec& combo,
                                            Callback callback) {
  std::lock_guard lock(mutex_);
  calls_.push_back("add " + hotkey_text(combo));
  // The attempt is already logged, but a refused or unknown hotkey never reaches `hotkeys_`, so
  // fire() and registered() do not see it. Refusal is tested first and decides the error text when
  // both apply.
  if (std::find(refused_.begin(), refused_.end(), combo) != refused_.end()) {
    throw InputError("le raccourci « " + hotkey_text(combo) +
                     " » est déjà pris par une autre application");
  }
  if (unknown_.count(combo.key) != 0) throw InputError("touche inconnue « " + combo.key + " »");
  hotkeys_.emplace(id, Registration{combo, std::move(callback)});
}

bool RecordingKeyboardHook::remove_hotkey_impl(HotkeyId id) {
  std::lock_guard lock(mutex_);
  auto found = hotkeys_.find(id);
  // Unlike an add, a removal that finds nothing is not logged, because the log needs the stored
  // combination for its text.
  if (found == hotkeys_.end()) return false;
  calls_.push_back("remove " + hotkey_text(found->second.combo));
  hotkeys_.erase(found);
  return true;
}

}  // namespace quorix
