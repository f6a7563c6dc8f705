/*
 * Reads environment variables, keeping an unset one (nullopt) apart from one that is set but
 * empty.
 */
#include <cstdlib>

#include "support/environment.h"

namespace quorix {

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

HostSystem host_system() {
  return HostSystem::Linux;
}

}  // namespace quorix
