/*
 * Each device holds two button snapshots: set_button() writes the pending one, a pump copies it to
 * the seen one, and button queries read only the latter. Unplugging merely marks a device, so its
 * id stays known and a query can tell a removed device from one that never existed. The failure
 * texts persist until replaced or cleared, and failing calls are counted too.
 */
#include "platform/test/input/fake_joystick_layer.h"

namespace quorix {

int FakeJoystickLayer::plug(const std::string& name, std::optional<std::string> guid,
                            int num_buttons) {
  std::lock_guard lock(mutex_);
  const int id = next_id_++;
  Device device;
  device.info = JoystickDeviceInfo{id, name, std::move(guid), num_buttons};
  device.pending.assign(static_cast<std::size_t>(num_buttons), false);
  // Both snapshots start equal and all up, so queries work before the first pump.
  device.seen = device.pending;
  devices_.emplace(id, std::move(device));
  return id;
}

void FakeJoystickLayer::unplug(int device_id) {
  std::lock_guard lock(mutex_);
  // An unknown id is ignored here, whereas set_button() throws std::out_of_range for an unknown id
  // or button.
  if (auto found = devices_.find(device_id); found != devices_.end()) found->second.plugged = false;
}

void FakeJoystickLayer::set_button(int device_id, int button, bool down) {
  std::lock_guard lock(mutex_);
  Device& device = devices_.at(device_id);
  device.pending.at(static_cast<std::size_t>(button)) = down;
}

void FakeJoystickLayer::fail_start(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_start_ = std::move(text);
}

void FakeJoystickLayer::fail_enumerate(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_enumerate_ = std::move(text);
}

void FakeJoystickLayer::fail_pump(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_pump_ = std::move(text);
}

int FakeJoystickLayer::start_calls() const {
  std::lock_guard lock(mutex_);
  return start_calls_;
}

int FakeJoystickLayer::enumerate_calls() const {
  std::lock_guard lock(mutex_);
  return enumerate_calls_;
}

int FakeJoystickLayer::pump_calls() const {
  std::lock_guard lock(mutex_);
  return pump_calls_;
}

void FakeJoystickLayer::start_impl() {
  std::lock_guard lock(mutex_);
  ++start_calls_;
  if (fail_start_) throw InputError(*fail_start_);
  started_ = true;
}

std::vector<JoystickDeviceInfo> FakeJoystickLayer::enumerate_impl() {
  std::lock_guard lock(mutex_);
  ++enumerate_calls_;
  if (fail_enumerate_) throw InputError(*fail_enumerate_);
  std::vector<JoystickDeviceInfo> out;
  // The map is ordered by id and ids only grow, so devices come out in plugging order.
  for (const auto& [id, device] : devices_) {
    if (device.plugged) out.push_back(device.info);
  }
  return out;
}

void FakeJoystickLayer::pump_impl() {
  std::lock_guard lock(mutex_);
  ++pump_calls_;
  // A failed pump leaves every seen snapshot as it was; the pending changes show after the next
  // pump that succeeds.
  if (fail_pump_) throw InputError(*fail_pump_);
  for (auto& [id, device] : devices_) device.seen = device.pending;
}

bool FakeJoystickLayer::button_pressed_impl(int device_id, int button) {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(device_id);
  if (found == devices_.end()) throw InputError("manette inconnue");
  if (!found->second.plugged) throw InputError("manette débranchée");
  // With 4 buttons, 3 is the last valid index and 4 throws.
  if (button >= found->second.info.num_buttons) throw InputError("bouton inexistant");
  return found->second.seen[static_cast<std::size_t>(button)];
}

}  // namespace quorix
