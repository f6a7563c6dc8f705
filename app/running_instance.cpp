#include "app/running_instance.h"

#include <chrono>
#include <optional>
#include <thread>

#include "app/console_texts.h"

namespace quorix {

bool leave_for_running_instance(InstanceLock& instance, std::ostream& out) {
  const std::optional<long> holder = instance.holder();
  if (!holder) return false;
  // The holder publishes its address once its host listens, a moment after taking the lock.
  for (int i = 0; i < 20 && instance.holder_address().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    instance.reread_holder();
  }
  out << already_running_text(*holder, instance.ask_holder_to_come_forward()) << std::endl;
  if (!instance.holder_address().empty())
    out << panel_address_text(instance.holder_address()) << std::endl;
  return true;
}

}  // namespace quorix
