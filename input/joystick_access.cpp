/*
 * Finds the connected device that a stored joystick value names and tells whether its button is
 * down, through a layer pointer that may be null at first. A held test runs pump, then
 * get_joysticks, then match_joystick, and reads the button by the matched device's id. Both pump
 * and get_joysticks go through ensure_ready, so whichever comes first starts the layer. The mutex
 * guards the ready flag and the cached list; the layer pointer is atomic and is read without it.
 */
#include "input/joystick_access.h"

#include "support/text.h"

namespace quorix {
namespace {

// A missing or non-string field becomes the empty string, which match_joystick treats as not
// given.
std::string folded(const Json& value) {
  return value.is_string() ? lower_trim(value.get<std::string>()) : std::string();
}

}  // namespace

std::optional<JoystickDeviceInfo> match_joystick(const std::vector<JoystickDeviceInfo>& devices,
                                                 const Json& joy_info) {
  if (!joy_info.is_object()) return std::nullopt;
  const std::string guid = folded(joy_info.value("guid", Json()));
  const std::string name = folded(joy_info.value("name", Json()));
  if (!guid.empty()) {
    for (const JoystickDeviceInfo& device : devices) {
      if (device.guid && lower_trim(*device.guid) == guid) return device;
    }
  }
  if (!name.empty()) {
    for (const JoystickDeviceInfo& device : devices) {
      if (lower_trim(device.name) == name) return device;
    }
  }
  return std::nullopt;
}

JoystickAccess::JoystickAccess(JoystickLayer* layer, Clock& clock, LogError log_error)
    : layer_(layer), clock_(clock), log_error_(std::move(log_error)) {}

void JoystickAccess::set_layer(JoystickLayer* layer) {
  JoystickLayer* none = nullptr;
  // The exchange succeeds only while the pointer is still null, so a layer already in place is not
  // replaced.
  layer_.compare_exchange_strong(none, layer);
}

std::string JoystickAccess::library_name() const {
  JoystickLayer* layer = layer_.load();
  return layer != nullptr ? layer->library_name() : "SDL2";
}

bool JoystickAccess::ensure_ready() {
  JoystickLayer* layer = layer_.load();
  if (layer == nullptr) return false;
  std::lock_guard lock(mutex_);
  if (ready_) return true;
  try {
    layer->start();
    ready_ = true;
  } catch (const std::exception& error) {
    if (log_error_)
      log_error_("[Erreur joystick] Initialisation impossible : " + std::string(error.what()));
  }
  return ready_;
}

std::vector<JoystickDeviceInfo> JoystickAccess::get_joysticks(bool force_refresh) {
  if (!ensure_ready()) return {};
  // ensure_ready has released the mutex by now. It is not recursive, so locking before that call
  // would deadlock.
  std::lock_guard lock(mutex_);
  const double now_s = clock_.now_s();
  if (!force_refresh && cache_ && now_s - refreshed_at_s_ < CACHE_S) return *cache_;
  try {
    cache_ = layer_.load()->enumerate();
    // The time moves only after a successful enumeration, so once the list has expired, a failure
    // leaves it expired and the next call asks again.
    refreshed_at_s_ = now_s;
  } catch (const std::exception& error) {
    if (log_error_) log_error_("[Erreur joystick] " + std::string(error.what()));
    return cache_ ? *cache_ : std::vector<JoystickDeviceInfo>{};
  }
  return *cache_;
}

bool JoystickAccess::pump() {
  if (!ensure_ready()) return false;
  try {
    layer_.load()->pump();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<bool> JoystickAccess::button_is_held(const Json& joy_info) {
  if (layer_.load() == nullptr || !pump()) return std::nullopt;
  std::optional<JoystickDeviceInfo> device = match_joystick(get_joysticks(), joy_info);
  if (!device) return std::nullopt;
  const Json button = joy_info.is_object() ? joy_info.value("button", Json()) : Json();
  if (!button.is_number_integer()) return std::nullopt;
  const auto index = button.get<std::int64_t>();
  // Compared while still 64 bits wide, so a huge stored index cannot wrap into range when narrowed
  // to int.
  if (index < 0 || index >= device->num_buttons) return std::nullopt;
  try {
    return layer_.load()->button_pressed(device->id, static_cast<int>(index));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quorix
