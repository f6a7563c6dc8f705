#include "app/running_instance.h"

#include <chrono>
#include <optional>
#include <thread>

namespace quorix {

bool leave_for_running_instance(InstanceLock& instance, std::ostream& out) {
  const std::optional<long> holder = instance.holder();
  if (!holder) return false;
  // The holder publishes its address once its host listens, a moment after taking the lock.
  for (int i = 0; i < 20 && instance.holder_address().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    instance.reread_holder();
  }
  out << "QUORIX est déjà lancé pour ce dossier de données (processus " << *holder << ")"
      << (instance.ask_holder_to_come_forward() ? " : sa fenêtre est ramenée au premier plan."
                                                : ".")
      << std::endl;
  if (!instance.holder_address().empty())
    out << "QUORIX : panneau de contrôle sur " << instance.holder_address() << std::endl;
  return true;
}

}  // namespace quorix
