#include "platform/windows/low_level_keyboard_hook.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/input_facilities.h"
#include "platform/key_positions.h"
#include "platform/windows/basics/wide_text.h"
#include "platform/windows/low_level_hook_thread.h"

namespace quorix {
namespace {

constexpr unsigned EXTENDED = 0x100;

// The facility whose hook this thread runs: the system calls the hook procedure on the thread
// that installed it, with no pointer of ours.
thread_local LowLevelKeyboardHook* t_keyboard_hook_owner = nullptr;

LRESULT CALLBACK keyboard_procedure(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && t_keyboard_hook_owner != nullptr) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    // Codes above 0xFF are the system's own stand-ins (the left Ctrl that AltGr fakes), not keys.
    if (info->scanCode != 0 && info->scanCode <= 0xFF) {
      const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      const unsigned key = info->scanCode | ((info->flags & LLKHF_EXTENDED) ? EXTENDED : 0u);
      t_keyboard_hook_owner->on_key(key, down);
    }
  }
  // Always handed on: a hotkey is observed, never taken from the game.
  return CallNextHookEx(nullptr, code, message, data);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Either side of a modifier; the right Shift comes with or without the extended flag,
// depending on the keyboard's driver.
const std::vector<unsigned>* modifier_keys(std::string_view name) {
  static const std::vector<unsigned> ctrl{0x1D, 0x1D | EXTENDED};
  static const std::vector<unsigned> shift{0x2A, 0x36, 0x36 | EXTENDED};
  static const std::vector<unsigned> alt{0x38, 0x38 | EXTENDED};
  static const std::vector<unsigned> win{0x5B | EXTENDED, 0x5C | EXTENDED};
  if (name == "ctrl" || name == "control") return &ctrl;
  if (name == "shift") return &shift;
  if (name == "alt") return &alt;
  if (name == "win" || name == "windows" || name == "super") return &win;
  return nullptr;
}

bool contains(const std::vector<unsigned>& keys, unsigned key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The layout of the window the player types into, which may differ from this thread's.
HKL active_layout() {
  return GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
}

}  // namespace

LowLevelKeyboardHook::LowLevelKeyboardHook() {
  callback_thread_ = std::thread([this] { callback_loop(); });
  hook_thread_ = std::make_unique<windows::LowLevelHookThread>();
  const std::string why = hook_thread_->start(
      WH_KEYBOARD_LL, keyboard_procedure,
      {.enter = [this] { t_keyboard_hook_owner = this; },
       // Installed first, then read: a key that changes between the two is corrected by its
       // event, which the hook's thread takes once it runs its loop.
       .installed = [this] { seed_held_keys(); },
       .leave = [] { t_keyboard_hook_owner = nullptr; }});
  if (!why.empty()) {
    stop_callbacks();
    throw InputError("impossible d'installer le crochet clavier : " + why);
  }
}

LowLevelKeyboardHook::~LowLevelKeyboardHook() {
  // The hook first, so that no press is queued once the callback thread is told to end.
  hook_thread_->stop();
  stop_callbacks();
}

void LowLevelKeyboardHook::stop_callbacks() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  callback_thread_.join();
}

void LowLevelKeyboardHook::seed_held_keys() {
  // A key already down when the hook starts (the push-to-talk key held through a start) would
  // otherwise count as up until its next press. The system says it by virtual key: positions
  // that share one (the keypad's and the navigation block's keys, both Ctrl where the system
  // does not tell the extended one apart) cannot be told apart and are left to their events.
  std::map<unsigned, std::vector<unsigned>> keys_of_virtual_key;
  for (const KeyPosition& position : all_key_positions()) {
    const unsigned code = position.extended ? (0xE000u | position.scan_code) : position.scan_code;
    const UINT virtual_key = MapVirtualKeyW(code, MAPVK_VSC_TO_VK_EX);
    if (virtual_key == 0) continue;
    keys_of_virtual_key[virtual_key].push_back(position.scan_code |
                                               (position.extended ? EXTENDED : 0u));
  }
  for (const auto& [virtual_key, keys] : keys_of_virtual_key) {
    std::optional<unsigned> key;
    if (keys.size() == 1) {
      key = keys.front();
    } else if ((virtual_key >= '0' && virtual_key <= '9') ||
               (virtual_key >= 'A' && virtual_key <= 'Z')) {
      // No extended key types a letter or a digit: a system that says so (Wine) ignored the
      // prefix, and the key is the one without it.
      for (unsigned candidate : keys) {
        if (!(candidate & EXTENDED)) key = candidate;
      }
    }
    if (key && (GetAsyncKeyState(static_cast<int>(virtual_key)) & 0x8000))
      held_[*key].store(true, std::memory_order_relaxed);
  }
}

void LowLevelKeyboardHook::callback_loop() {
  std::unique_lock lock(queue_mutex_);
  while (true) {
    queue_changed_.wait(lock, [this] { return stopping_ || !pressed_.empty(); });
    if (stopping_) return;
    const HotkeyId id = pressed_.front();
    pressed_.pop_front();
    lock.unlock();
    run_hotkey(id);
    lock.lock();
  }
}

void LowLevelKeyboardHook::on_key(unsigned key, bool down) {
  if (!down) {
    held_[key].store(false, std::memory_order_relaxed);
    return;
  }
  if (held_[key].exchange(true, std::memory_order_relaxed)) return;  // a repeat
  try {
    std::vector<HotkeyId> due;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, registration] : hotkeys_) {
        if (!contains(registration.keys, key)) continue;
        const HotkeySpec& combo = registration.combo;
        // The key itself may be a modifier ("ctrl+shift"): its own side does not count against.
        auto wanted = [&](bool in_combo, std::string_view modifier) {
          return in_combo || contains(*modifier_keys(modifier), key);
        };
        if (modifier_held("ctrl") != wanted(combo.ctrl, "ctrl") ||
            modifier_held("shift") != wanted(combo.shift, "shift") ||
            modifier_held("alt") != wanted(combo.alt, "alt") ||
            modifier_held("win") != wanted(combo.win, "win")) {
          continue;
        }
        due.push_back(id);
      }
    }
    if (due.empty()) return;
    {
      std::lock_guard lock(queue_mutex_);
      pressed_.insert(pressed_.end(), due.begin(), due.end());
    }
    queue_changed_.notify_one();
  } catch (...) {
    // A lock that cannot be taken loses one hotkey press, never the key itself.
  }
}

bool LowLevelKeyboardHook::modifier_held(std::string_view modifier) const noexcept {
  const std::vector<unsigned>& keys = *modifier_keys(modifier);
  return std::any_of(keys.begin(), keys.end(), [this](unsigned key) { return held(key); });
}

std::vector<unsigned> LowLevelKeyboardHook::keys_for_name(std::string_view name) const {
  const std::string lower = ascii_lower(name);
  if (const std::vector<unsigned>* sides = modifier_keys(lower)) return *sides;
  const std::wstring wide = windows::to_wide(lower);
  if (wide.size() == 1 && wide[0] != 0xFFFD) {
    const HKL layout = active_layout();
    const SHORT found = VkKeyScanExW(wide[0], layout);
    const UINT scan = found == -1 ? 0 : MapVirtualKeyExW(LOBYTE(found), MAPVK_VK_TO_VSC_EX, layout);
    if ((scan & 0xFF) == 0) {
      throw InputError("la touche « " + std::string(name) +
                       " » n'existe pas dans la disposition du clavier active");
    }
    return {(scan & 0xFF) | ((scan & 0xFF00) != 0 ? EXTENDED : 0u)};
  }
  std::optional<KeyPosition> position = key_position_for_name(lower);
  if (!position) throw InputError("touche inconnue « " + std::string(name) + " »");
  return {position->scan_code | (position->extended ? EXTENDED : 0u)};
}

bool LowLevelKeyboardHook::is_pressed_impl(std::string_view name) {
  const std::vector<unsigned> keys = keys_for_name(name);
  return std::any_of(keys.begin(), keys.end(), [this](unsigned key) { return held(key); });
}

bool LowLevelKeyboardHook::is_scan_code_pressed_impl(int scan_code) {
  return held(static_cast<unsigned>(scan_code));
}

void LowLevelKeyboardHook::add_hotkey_impl(HotkeyId id, const HotkeySpec& combo,
                                           Callback callback) {
  Registration registration{combo, keys_for_name(combo.key),
                            std::make_shared<Callback>(std::move(callback))};
  std::lock_guard lock(mutex_);
  hotkeys_.emplace(id, std::move(registration));
}

bool LowLevelKeyboardHook::remove_hotkey_impl(HotkeyId id) {
  std::lock_guard lock(mutex_);
  return hotkeys_.erase(id) > 0;
}

void LowLevelKeyboardHook::run_hotkey(HotkeyId id) {
  std::shared_ptr<Callback> callback;
  {
    std::lock_guard lock(mutex_);
    auto found = hotkeys_.find(id);
    if (found == hotkeys_.end()) return;  // removed since its press
    callback = found->second.callback;
  }
  try {
    (*callback)();
  } catch (...) {
    // A failing action must not end the hotkeys of the others.
  }
}

std::unique_ptr<KeyboardHook> make_windows_keyboard_hook(std::string* why) {
  return make_input_backend<LowLevelKeyboardHook>(why);
}

}  // namespace quorix
