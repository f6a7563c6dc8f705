#pragma once
// A start on a data folder whose lock another program holds.
#include <ostream>

#include "platform/instance_lock.h"

namespace quorix {

// When another program holds `instance`: waits a moment for the address it publishes, asks it
// to come forward, says so and where its panel is on `out`, and answers true (the caller then
// leaves). False when this start holds the lock or runs unguarded.
bool leave_for_running_instance(InstanceLock& instance, std::ostream& out);

}  // namespace quorix
