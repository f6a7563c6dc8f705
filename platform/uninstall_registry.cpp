#include "platform/uninstall_registry.h"

namespace quorix {

std::vector<UninstallEntry> UninstallRegistry::entries(UninstallScope scope) const noexcept {
  try {
    return entries_impl(scope);
  } catch (...) {
    // A list that cannot be read is an empty one: the caller then tells the player to
    // uninstall by hand.
    return {};
  }
}

}  // namespace quorix
