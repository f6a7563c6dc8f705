#pragma once
// A keyboard-hook facility for tests: the test says which keys are down and fires hotkeys;
// every question asked of the facility is recorded in order.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/keyboard_hook.h"

namespace quorix {

class RecordingKeyboardHook final : public KeyboardHook {
 public:
  // Keys as the facility names them (after any layout translation by the caller).
  void press(const std::string& name);
  void release(const std::string& name);
  void press_scan_code(int scan_code);
  void release_scan_code(int scan_code);
  // is_pressed(name) then throws InputError("touche inconnue « name »").
  void make_unknown(const std::string& name);
  // add_hotkey of this text (in any spelling that parses to the same hotkey) then throws.
  void refuse_hotkey(const std::string& hotkey);

  // Runs, on the calling thread, the callbacks of the hotkeys registered with this text (in any
  // spelling that parses to the same hotkey); gives how many ran.
  int fire(const std::string& hotkey);
  // The registered hotkeys in their usual text form ("ctrl+shift+f1"), in registration order.
  std::vector<std::string> registered() const;
  // "name a", "scan 86", "add ctrl+f1", "remove ctrl+f1", in call order.
  std::vector<std::string> calls() const;
  void clear_calls();

 protected:
  bool is_pressed_impl(std::string_view name) override;
  bool is_scan_code_pressed_impl(int scan_code) override;
  void add_hotkey_impl(HotkeyId id, const HotkeySpec& combo, Callback callback) override;
  bool remove_hotkey_impl(HotkeyId id) override;

 private:
  struct Registration {
    HotkeySpec combo;
    Callback callback;
  };
  mutable std::mutex mutex_;
  std::set<std::string> pressed_;
  std::set<int> pressed_scan_codes_;
  std::set<std::string> unknown_;
  std::vector<HotkeySpec> refused_;
  std::map<HotkeyId, Registration> hotkeys_;
  std::vector<std::string> calls_;
};

}  // namespace quorix
